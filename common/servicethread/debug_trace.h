// The formatted trace every media component writes:
// "[Thread <id> (<id hex>)][Class::Method] message". The place is the function the
// line is written in; TRELO_TRACE spells it from the compiler:
//
//   TRELO_TRACE(1, "ch:%d. On/off:%d\n", channel, 1);   // "[Thread ...][CPictor::CheckVideoLoss] ch:3 ..."
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

// `place` is "Class::Method"; the level is accepted and not used. printf conventions.
void DebugTrace(const char* place, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The RTSP source's variant: the same line to the trace output and, under the
// same lock, "Class::Method: line" to the standard output.
void DebugTraceEcho(const char* place, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The variant's line for what an operator must learn of (a lost picture, a stream that cannot
// be shown): written at warning level, so the default log level shows it, and echoed the same way.
void DebugTraceWarn(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "Class::Method" of a __PRETTY_FUNCTION__ text ("void CPictor::Worker()" gives
// "CPictor::Worker"; a lambda gives the function it is in).
std::string TracePlace(std::string_view prettyFunction);

#define TRELO_TRACE(level, ...) DebugTrace(TracePlace(__PRETTY_FUNCTION__).c_str(), level, __VA_ARGS__)

// Formats one trace line as DebugTrace writes it (tests and the variant use it).
std::string FormatTraceLine(const char* place, const char* format, va_list args);
