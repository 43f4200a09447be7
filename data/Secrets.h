// The secrets of the data-link file (its passwords) and the one scrubber that
// every text leaving the program passes: the error box, the memo, the status
// line, standard output and error, Qt's own warnings, the report file.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace k2 {

// Remembers a text that must never leave the program. From the first one
// on, the process cannot be dumped: no core file, no reading of its memory
// by a debugger of the same user. An empty text is no secret.
void holdSecret(std::string_view utf8);

// Whether a secret has been held.
bool holdsSecrets();

// The text (UTF-8) with every secret held replaced by "****". A GBK text is
// scrubbed once it is UTF-8: a secret's GBK bytes could match inside other
// characters.
std::string scrubSecrets(std::string text);
QString scrubSecrets(const QString& text);

// Lets go of every secret held, for a harness that reads many unrelated
// data-link files in one process (the fuzzers); the program never does.
// The process stays non-dumpable.
void forgetSecrets();

// Qt's warnings and debug messages go to standard error through the
// scrubber. Each main() installs it.
void installMessageScrubber();

}  // namespace k2
