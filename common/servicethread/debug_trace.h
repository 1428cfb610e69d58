// The formatted trace every media component writes:
// "[Thread <id> (<id hex>)][Class::Method] message".
#pragma once
#include <cstdarg>
#include <string>

// `place` is "Class::Method"; the level is accepted and not used. printf conventions.
void DebugTrace(const char* place, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The RTSP source's variant: the same line to the trace output and, under the
// same lock, "Class::Method: line" to the standard output.
void DebugTraceEcho(const char* place, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The variant's line for what an operator must learn of (a lost picture, a stream that cannot
// be shown): written at warning level, so the default log level shows it, and echoed the same way.
void DebugTraceWarn(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats one trace line as DebugTrace writes it (tests and the variant use it).
std::string FormatTraceLine(const char* place, const char* format, va_list args);
