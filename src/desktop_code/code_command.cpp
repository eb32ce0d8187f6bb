#include "desktop_code/code_command.h"

#include "desktop/desktop_code_seam.h"
#include "lib/answer.h"

namespace corvane::handlers {

Answer prepare_claude_desktop_code(const Invocation& call) {
  auto result = prepare_desktop_code_blocking(call.app);
  if (!result) return fail(result.error());
  return answer(result.value());
}

}  // namespace corvane::handlers
