/*
 * Computes a file's MD5 with OpenSSL's EVP interface, reading the file in 1024-byte blocks after
 * opening it through OpenRegularFileForRead. Every failure jumps to one cleanup label that frees
 * only what was acquired. The hex digest is written only once the hash is final, so a failed call
 * leaves the caller's buffer untouched.
 */
#include "digest/filedigest.h"

#include "base/regular_file.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// errno when the failing step left one, else a generic I/O error: a failure must never read as 0.
int FailureCode()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

extern "C" FILEDIGEST_API int GetFileMD5(const char *path, char *digest)
{
    static const char digits[] = "0123456789abcdef";
    int result = 0;
    int fd = -1;
    EVP_MD_CTX *ctx = nullptr;
    bool hashStarted = false;
    unsigned char buffer[1024];
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLen = 0;

    // errno is cleared before each step so that FailureCode reports that step's error and not an
    // older one.
    errno = 0;
    fd = tebrin::OpenRegularFileForRead(path);
    if (fd < 0) {
        result = FailureCode();
        std::printf("Error opening file %s\nError: %d\n", path, result);
        goto cleanup;
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    ctx = EVP_MD_CTX_new();
    if (!ctx) {
        result = FailureCode();
        std::printf("CryptAcquireContext failed: %d\n", result);
        goto cleanup;
    }
    if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        result = FailureCode();
        goto cleanup;
    }
    hashStarted = true;

    for (;;) {
        errno = 0;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            result = FailureCode();
            std::printf("ReadFile failed: %d\n", result);
            goto cleanup;
        }
        if (got == 0)
            break;
        errno = 0;
        if (EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(got)) != 1) {
            result = FailureCode();
            std::printf("CryptHashData failed: %d\n", result);
            goto cleanup;
        }
    }

    errno = 0;
    // MD5 yields 16 bytes; any other length is treated as a failure.
    hashLen = 16;
    if (EVP_DigestFinal_ex(ctx, hash, &hashLen) != 1 || hashLen != 16) {
        result = FailureCode();
        std::printf("CryptGetHashParam failed: %d\n", result);
        goto cleanup;
    }
    // High nibble first: a byte 0x3C becomes "3c".
    for (unsigned int i = 0; i < hashLen; ++i) {
        digest[2 * i] = digits[hash[i] >> 4];
        digest[2 * i + 1] = digits[hash[i] & 0x0F];
    }

cleanup:
    (void)hashStarted;
    if (ctx)
        EVP_MD_CTX_free(ctx);
    if (fd >= 0)
        ::close(fd);
    return result;
}
