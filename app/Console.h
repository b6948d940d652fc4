// The program's console messages: each one line, written to standard output
// or error at once and unbuffered, so that it is out before the next step,
// and with nothing allocated, so that it is out even when memory ran out.
#pragma once

#include <unistd.h>

#include <initializer_list>

// Writes parts one after another, then a line feed, to fd; in one write
// where the line fits in 4 KiB. Gives up quietly where the stream takes
// nothing (closed, full of errors, or its reader gone).
void writeLine(int fd, std::initializer_list<const char*> parts);
