// The reader of applications: which role's form 2,000 bytes are, the page they show, the answers
// in their fields and the name the program gives such a file. Everything is taken from the tables
// the applicant's program draws with (assets/, forms/): the titles, the forms, the field lists,
// the cell classes, their colours and the naming rule. It writes nothing and keeps no state, so
// that any program that receives or saves applications can use it (telvo-apps is one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cell.hpp"

namespace telvo::apps {

inline constexpr std::size_t application_bytes = static_cast<std::size_t>(screen_cells);  // 2,000

// The role whose page the 2,000 bytes are (0-6), or -1 when the size is wrong or every role
// has a cell that the applicant could not have typed into and that differs.
int recognise(const std::uint8_t* bytes, std::size_t size);

// What is wrong with a file that recognise refuses: "not 2,000 bytes but 1,999" or "matches no
// form".
std::string refusal(const std::uint8_t* bytes, std::size_t size);

// The page as the form showed it when it was saved: the role's title, the blank prompt row, the
// form's own cells in their colours, the field cells as typed (typed colour) up to the
// placeholders that end them (placeholder colour), and the frame row at the bottom.
void compose_page(int role, const std::uint8_t* bytes, Cell* page /* screen_cells */);

// A field's value: its cells, less the placeholders at its end and then the blanks (0x20 or 0) at its end,
// as UTF-8 from code page 437. Inner blanks and dots are kept as typed.
std::string field_value(int role, int index, const std::uint8_t* bytes);

// The name the program saves the application under: the handle's first two cells as the program
// makes them fit for a name, then "-<role>.app" ("Ab-Artist.app").
std::string application_file_name(int role, const std::uint8_t* bytes);
// The handle's part of that name alone ("Ab").
std::string file_name_prefix_of(int role, const std::uint8_t* bytes);

// "Name" of role 0-6.
const char* role_name(int role);
// The index of the role's "Real Name" field, or -1 where the form has none.
int real_name_field(int role);

// Code page 437 bytes as UTF-8.
std::string utf8_of_cp437(const std::uint8_t* bytes, std::size_t count);

}  // namespace telvo::apps
