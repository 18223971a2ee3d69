# The names of a MinGW-w64 triple's compilers, in the order they are looked for; the toolchain
# files and the Wine tests' check for MinGW-w64 both take them from here.
#
# The win32 thread model first: the compiler's own runtime then needs no pthread library, so a
# static link leaves nothing but system DLLs to import. The plain name is a Debian alternative
# that may point to the posix model; it is only the fallback.
function(snoozlet_mingw_compiler_names variable triple tool)
  set(${variable} ${triple}-${tool}-win32 ${triple}-${tool} PARENT_SCOPE)
endfunction()
