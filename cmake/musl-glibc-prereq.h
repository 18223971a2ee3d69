// Read first by every source of the static Linux builds. libstdc++'s headers were configured
// for glibc and ask which glibc they meet; on each question (gets, isinf, pthread_self, the
// threads in libc) musl answers as a recent glibc does.
#define __GLIBC_PREREQ(major, minor) 1
