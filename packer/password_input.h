// The password for encryption: never from the command line, where every
// user of the machine could read it in the process list.
#pragma once

#include <string>

// Longest password the stub's prompt passes on.
constexpr size_t PASSWORD_MAX = 80;

// Reads the first line of `file`, or of standard input when file is empty
// (asking without echo on a terminal), and gives it in code page 1252, the
// form the stub's prompt takes it in. False with a message when it is
// empty, too long, or has characters 1252 lacks.
bool read_password(const std::string& file, std::string& password, std::string& error);
