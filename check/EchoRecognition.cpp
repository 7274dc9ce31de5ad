#include "LinkCheck.h"

#include "os/Kernel32.h"
#include "rtl/Stream.h"

bool RecogniseEcho(TStream& data)
{
    // Measure a private copy. A count of 0 makes CopyFrom rewind `data` and copy all of it, so the
    // size is the whole datagram's whatever the caller's position was; `data` is left at its end.
    TMemoryStream copy;
    copy.CopyFrom(data, 0);
    const int64_t size = copy.Size();
    const int64_t nameLength = os::lstrlenA(LocalName);

    // Only the length is compared, never the bytes: a copy on another machine whose name is as
    // long as ours answers as well as our own echo does. Between checks the name is empty, and
    // an empty datagram must not count.
    if (size != nameLength || nameLength == 0)
        return false;
    EchoHeard = true;
    return true;
}
