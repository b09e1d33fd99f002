// System error numbers and their texts. The program's notion of "the last
// error of the calling thread" is errno.
#pragma once
#include <string>

namespace plat {

int lastError();
void setLastError(int code);
// The system's text for an error number; empty when it has none.
std::string errorText(int code);

}  // namespace plat
