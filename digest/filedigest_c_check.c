/* The library's header must serve C callers as well: this program is compiled as C. */
#include "digest/filedigest.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    char text[64];
    int rc;
    memset(text, 0, sizeof text);
    rc = GetFileMD5(argc > 1 ? argv[1] : argv[0], text);
    if (rc != 0 || strlen(text) != 32)
        return 1;
    puts(text);
    return 0;
}
