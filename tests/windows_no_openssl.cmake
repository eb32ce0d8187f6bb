# cmake -DPROGRAM=<file.exe> -P windows_no_openssl.cmake: fails when the program holds OpenSSL's
# code (its version banner and error texts are linked in with libcrypto).
file(STRINGS "${PROGRAM}" found REGEX "OpenSSL [0-9]+\\.[0-9]+\\.[0-9]+|OPENSSL_ia32cap|crypto/evp/" LIMIT_COUNT 3)
if(found)
  message(FATAL_ERROR "${PROGRAM} links OpenSSL: ${found}")
endif()
file(STRINGS "${PROGRAM}" schannel REGEX "Schannel" LIMIT_COUNT 1)
if(NOT schannel)
  message(FATAL_ERROR "${PROGRAM} holds no libcurl with Schannel")
endif()
message(STATUS "${PROGRAM}: Schannel, no OpenSSL")
