#include "data/file_md5.h"

#include "digest/filedigest.h"
#include "state/defin_zeq.h"

#include <cctype>
#include <cstring>

namespace tebrin {

int LoadFileMd5(const std::string &path)
{
    std::memset(Md5Text, 0, sizeof Md5Text);
    const int rc = GetFileMD5(path.c_str(), Md5Text);
    // The library writes no terminator; the zeros after its 32 characters end the text, and the
    // last byte stays zero whatever it wrote.
    Md5Text[sizeof Md5Text - 1] = 0;
    for (char *p = Md5Text; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return rc;
}

} // namespace tebrin
