#pragma once
// The bodies of the three proxy residue commands (their work is in proxy_residue.h).
#include "lib/catalogue.h"

namespace corvane::proxy_repair {

Answer inspect_proxy_residue(const Invocation& call);
Answer clean_proxy_residue(const Invocation& call);
Answer restore_proxy_residue(const Invocation& call);

}  // namespace corvane::proxy_repair
