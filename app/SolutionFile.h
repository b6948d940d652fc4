// Replaces the content of an existing file without risking what it held.
#pragma once

#include <string>

// Makes text the whole content of the existing file at path, following a
// symbolic link to the file it names. The text goes to a new file in the same
// directory (with the old file's permission bits and owner), is flushed to
// disk and then renamed over the old one; where no such file can be made,
// the old file is overwritten from its start and only then cut to the new
// length. Answers false, with the old content left in place, when the file
// cannot be opened for writing or any write, flush, cut or close fails.
bool replaceFileContent(const char* path, const std::string& text);
