// The plain front end's save: its answers typed into the role's page and written as the
// application file, through the program's own form walk and file writer.
#pragma once

#include "assets/roles.hpp"
#include "plain/plain.hpp"

namespace telvo::plain {

// Binds the console to the front end's host (no display; files in the current directory).
void bind_console();

// Writes the application of `role` with `count` answers that fit their fields, in field list
// order; false when the file could not be written.
bool save_application(RoleIndex role, const Answer* answers, int count);

}  // namespace telvo::plain
