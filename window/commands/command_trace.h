// The command trace "audit.lrs" in the directory of the preference "tmp
// path": before and after every command, the state of the small memory area.
// The preference "command audit" switches it on; the first traced command of
// a run replaces an earlier trace.
#pragma once

struct CommandRecord;

void fun_trace_before(const CommandRecord* record);
void fun_trace_after(const CommandRecord* record);
// Back to the state of a fresh start (tracing on, first use pending).
void fun_trace_reset();
