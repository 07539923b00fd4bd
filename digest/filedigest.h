/* MD5 digest of a whole file as 32 lower-case hexadecimal characters. The one declaration shared
 * by the library and its callers; usable from C and C++. */
#ifndef TEBRIN_FILEDIGEST_H
#define TEBRIN_FILEDIGEST_H

#if defined(FILEDIGEST_BUILDING)
#define FILEDIGEST_API __attribute__((visibility("default")))
#else
#define FILEDIGEST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes exactly 32 characters from "0123456789abcdef" into digest (no terminator; the buffer
 * must hold at least 32 bytes). Returns 0, or the system error number of the step that failed,
 * in which case digest is left untouched. A missing file gives 2 (ENOENT); a path that is not a
 * regular file is neither read nor waited on and gives 22 (EINVAL), a folder 21 (EISDIR). */
FILEDIGEST_API int GetFileMD5(const char *path, char *digest);

#ifdef __cplusplus
}
#endif

#endif
