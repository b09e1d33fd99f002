// Commands the program queues, as a test sees them: a handler that stands
// in for the real one of a code and records the code instead of running
// it, and the queue emptied of what waits in it.
#pragma once
#include <cstdint>
#include <vector>

#include "window/commands/command_table.h"

namespace gvtest {

// The codes the recording handler met, in the order the commands ran.
inline std::vector<int32_t>& recorded_commands() {
  static std::vector<int32_t> codes;
  return codes;
}

// The stand-in handler: records its command's code, answers 0.
inline int record_command(CommandRecord* record) {
  recorded_commands().push_back(record ? record->code : 0);
  return 0;
}

// A row of the command table whose command is recorded, not run.
inline FunctionTableEntry recorded_command_row(int32_t code, uint32_t flags) {
  return {code, &record_command, 0, flags, 0};
}

// The codes of the commands waiting in the queue, the queue emptied
// without running them.
inline std::vector<int32_t> take_queued_commands() {
  std::vector<int32_t> codes;
  while (CommandRecord* r = fun_cmd_take()) {
    codes.push_back(r->code);
    fun_free_record(r);
  }
  return codes;
}

}  // namespace gvtest
