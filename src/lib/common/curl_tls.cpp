#include "lib/common/curl_tls.h"

#include <curl/curl.h>

namespace corvane {

// curl's CURLOPT_SSL_OPTIONS page: CURLSSLOPT_REVOKE_BEST_EFFORT ignores revocation checks
// "in case of missing or offline distribution points", for the back ends that check (Schannel).
long curl_ssl_options() { return CURLSSLOPT_REVOKE_BEST_EFFORT; }

}  // namespace corvane
