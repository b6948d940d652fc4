// Replaces the content of an existing file without risking what it held.
#pragma once

#include <string>

// Makes text the whole content of the existing file at path, following a
// symbolic link to the file it names. The text goes to a new file in the same
// directory (with the old file's permission bits and owner), is flushed to
// disk and then renamed over the old one. Where the directory does not let
// such a file be made, the old file is overwritten from its start instead,
// then cut, flushed and closed; it may then hold at most 1 MiB. Answers
// false, with the old content left in place, when the file cannot be opened
// for writing, is too large to overwrite in place, or any step of the
// writing fails.
bool replaceFileContent(const char* path, const std::string& text);
