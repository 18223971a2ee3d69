// kbhit and getch over each platform's read of one keystroke (KeystrokeReader.h): a two-code
// key's second code is held here, the same way on every platform.
#include "ConsoleKeys.h"

#include "KeystrokeReader.h"

namespace {

bool secondCodeDue = false;  // from a two-code key's first code until the next getch

}  // namespace

int kbhit()
{
    return secondCodeDue || KeystrokeWaiting();
}

int getch()
{
    if (secondCodeDue) {
        secondCodeDue = false;
        return kFillerCode;
    }
    const int code = ReadKeystroke();
    secondCodeDue = code == 0;
    return code;
}
