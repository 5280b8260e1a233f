// The seven application forms, built at compile time from their text rows. The field editor knows a
// field only by the characters and attributes around the cursor, so every cell's attribute follows
// from what the cell is (placeholder, bracket, range separator, label colon, blank or text), and the
// few cells the forms have always carried in another colour are listed per form. Any slip in a row
// or a list (a short row, a field that does not start on its first dot, a stray dot, an exception
// on the wrong character) stops the build.
#include "assets/forms.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "assets/layout.hpp"

namespace telvo {
namespace {

// Eleven rows of 80 characters. The extra byte holds the literal's NUL: a longer row does not
// compile, and a shorter one leaves a NUL inside the row, which the builder rejects.
struct FormRows {
    char text[form_height][form_width + 1];
};

// A cell whose stored attribute is not the one its class gives. The character is repeated so that
// an entry that lands on the wrong cell is caught.
struct AttributeException {
    // Column and row are 1-based screen coordinates, as in the field lists, so row runs from 14 to
    // 24 and not from 0.
    std::uint8_t column;
    std::uint8_t row;
    char character;
    std::uint8_t attribute;
};

// Row after row: the cell at zero-based row0 and column c is at row0 * 80 + c.
struct FormCells {
    Cell cells[form_width * form_height];
};

using namespace layout;

// Only ever reached during constant evaluation, where the throw makes the initialiser ill-formed.
constexpr void require(bool holds, const char* what) {
    if (!holds) throw what;
}

// A character next to which a run of dots reads as the end of a sentence rather than a field.
constexpr bool joins_word(char c) { return c != ' ' && c != '[' && c != ']' && c != ':' && c != '.'; }

// Whether the dot at column0 stands on its own, apart from any word: such dots are the placeholders.
constexpr bool is_free_dot(const char* row, int column0) {
    // The run is widened in both directions from column0, so every dot of a run gets the same
    // answer wherever the question is asked.
    int first = column0;
    while (first > 0 && row[first - 1] == '.') --first;
    int last = column0;
    while (last < form_width - 1 && row[last + 1] == '.') ++last;
    // Past either edge of the row counts as a blank, so a run that reaches column 80, as in the
    // courier form's last questions, can still be a field.
    char before = first > 0 ? row[first - 1] : ' ';
    char after = last < form_width - 1 ? row[last + 1] : ' ';
    // Both ends must be clear of words. The dot after "greatest" touches a "t" and stays text,
    // while the one in "[.]phont" lies between brackets and is a placeholder.
    return !joins_word(before) && !joins_word(after);
}

// Works in three passes: the field list marks its cells, each character then gets the attribute of
// its class while the marks are checked against the dots, and the exceptions recolour single cells
// last. The list must end with an entry whose column is 0; without it the loop would read past the
// array, which constant evaluation rejects.
constexpr FormCells build_form(const FormRows& rows, const FieldPosition* fields,
                               std::span<const AttributeException> exceptions) {
    // A field is the run of dots rightwards from its list entry.
    bool in_field[form_height][form_width] = {};
    for (const FieldPosition* field = fields; field->column != 0; ++field) {
        // Screen coordinates become indices here: the entry {13, 14} gives row0 0 and column0 12,
        // the first dot after "Handle    : ".
        int row0 = field->row - form_top_row;
        int column0 = field->column - 1;
        // Column 1 is refused because the next check reads the character to the left of the field.
        require(row0 >= 0 && row0 < form_height && column0 > 0 && column0 < form_width,
                "a field lies on the form and not in column 1");
        const char* row = rows.text[row0];
        // An entry in the middle of a run would give a field that lacks its first cells, hence the
        // look at the character before it.
        require(row[column0] == '.' && row[column0 - 1] != '.', "a field entry stands on the first dot of its run");
        // The list holds no lengths; the run of dots is the length. It ends at the first other
        // character or at the row's edge, so {13, 14} on the artist form covers 20 cells.
        for (int c = column0; c < form_width && row[c] == '.'; ++c) {
            // As each entry starts its own run, two can only meet when the same position is listed
            // twice.
            require(!in_field[row0][c], "no cell lies in two fields");
            in_field[row0][c] = true;
        }
    }

    FormCells form{};
    for (int row0 = 0; row0 < form_height; ++row0) {
        const char* row = rows.text[row0];
        int place = 0;  // of the next text cell within its word
        for (int c = 0; c < form_width; ++c) {
            char ch = row[c];
            // A row that is too short fails here on its NUL, before the character can be
            // classified.
            require(ch >= 0x20 && ch <= 0x7E, "a row is 80 printable ASCII characters");
            // The comparison works both ways: a free dot that no entry covers fails, and so does a
            // listed run that touches a word. When adding dots to a row, add the matching list
            // entry as well.
            require(in_field[row0][c] == (ch == '.' && is_free_dot(row, c)),
                    "the placeholders are exactly the dots that stand apart from words");
            std::uint8_t attribute = 0;
            bool text = false;
            // The order of these cases matters: brackets, colons and blanks must be taken out
            // before the last branch, which treats whatever is left as part of a word.
            if (in_field[row0][c]) {
                attribute = placeholder_attribute;
            } else if (ch == '[' || ch == ']') {
                attribute = bracket_attribute;
            } else if (ch == '-' && c > 0 && c < form_width - 1 && row[c - 1] == ' ' && row[c + 1] == ' ') {
                // Only a hyphen with a blank on both sides, as in ".. - ..", is a range separator.
                // One inside a word falls through to the word colours.
                attribute = separator_attribute;
            } else if (ch == ':') {
                // A colon gets this colour even when it touches its label, as in "BBSADS:", and it
                // ends the word there.
                attribute = colon_attribute;
            } else if (ch == ' ') {
                attribute = blank_attribute;
            } else {
                text = true;
                // The first two characters of a word have their own colours and the rest share the
                // third: in "Handle" the H takes entry 0, the a entry 1 and "ndle" entry 2. In
                // "Age/Sex" the slash is still coloured by its place, 3, so it takes entry 2, and
                // the S goes back to entry 0.
                attribute = word_attributes[place < 2 ? place : 2];
            }
            // A "/" ends its word: what follows it starts over in dark grey.
            place = text && ch != '/' ? place + 1 : 0;
            form.cells[row0 * form_width + c] = Cell{static_cast<std::uint8_t>(ch), attribute};
        }
    }

    // The exceptions must come after the classification, because the checks below compare each one
    // with the character and the attribute stored by then.
    for (const AttributeException& exception : exceptions) {
        require(exception.row >= form_top_row && exception.row < form_top_row + form_height && exception.column >= 1 &&
                    exception.column <= form_width,
                "an exception lies on the form");
        // For example {66, 14, ','} on the coder form gives index 0 * 80 + 65, the comma after
        // "greatest".
        Cell& cell = form.cells[(exception.row - form_top_row) * form_width + exception.column - 1];
        require(cell.character == static_cast<std::uint8_t>(exception.character),
                "an exception names the character it recolours");
        // This catches an entry that has become needless after a change to a row or to the class
        // colours, and also the same entry listed twice, since the cell then already has the
        // colour.
        require(cell.attribute != exception.attribute, "an exception departs from the cell's class");
        cell.attribute = exception.attribute;
    }
    return form;
}

// Rows are screen rows 14 to 24. The three "[.]" boxes in the third row are fields of one cell
// each, at columns 52, 61 and 68. Any change that shifts a run of dots has to be carried over to
// artist_field_list.
constexpr FormRows artist_rows = {{
    "Handle    : ....................  Rate Yourself 10 being greatest.  Then amount ",
    "Real Name : ....................  you can produce a month. and check what type. ",
    "Age/Sex   : ....................  Ansi  : .. - .. [.]phont [.]pix [.]animation  ",
    "Address   : ....................  Ascii : .. - .. [............................]",
    "          : ....................  VGA   : .. - .. [............................]",
    "Day Phone    : .................  RiP   : .. - .. [............................]",
    "Eve Phone    : .................  Other : .....................................]",
    "Data Line    : .................                                                ",
    "Years bbsing : .................  Why us?  : ..................................]",
    "Years drawing: .................  Why You? : ..................................]",
    "Affiliations : .................  anything else? : ............................]",
}};

// The seventh row has a colon with no label before it: its run is a separate field, labelled as
// the second line of Other.
constexpr FormRows lit_rows = {{
    "Handle    : ....................  Rate Yourself 10 being greatest.  Then amount ",
    "Real Name : ....................  you can produce a month. and Leave a Comment. ",
    "Age/Sex   : ....................  Poems : .. - .. [............................]",
    "Address   : ....................  Story : .. - .. [............................]",
    "          : ....................  BBSADS: .. - .. [............................]",
    "Day Phone    : .................  Other : .....................................]",
    "Eve Phone    : .................        : .....................................]",
    "Data Line    : .................                                                ",
    "Years bbsing : .................  Why us?  : ..................................]",
    "Years writing: .................  Why You? : ..................................]",
    "Affiliations : .................  anything else? : ............................]",
}};

// Two groups of ratings stand side by side, with the second starting at column 59. In its third
// row the label is blank, which makes a second Other.
constexpr FormRows coder_rows = {{
    "Handle    : ....................  Rate Yourself 10 being greatest, and how many ",
    "Real Name : ....................  Years Have You been Programming.              ",
    "Age/Sex   : ....................  C++   : .. - .. Qbasic: .. - ..               ",
    "Address   : ....................  ASM   : .. - .. Other : .. - .. [............]",
    "          : ....................  PASC  : .. - ..       : .. - .. [............]",
    "Day Phone    : .................  Are You willling to give the sources to other ",
    "Eve Phone    : .................  coders/seniors in the group? [...............]",
    "Data Line    : .................                                                ",
    "Years bbsing : .................  Why us?  : ..................................]",
    "Years writing: .................  Why You? : ..................................]",
    "Affiliations : .................  anything else? : ............................]",
}};

// Rows 16 to 18 hold three groups each of theme, rating and amount, repeating every 15 columns:
// the themes start at columns 36, 51 and 66. "Years Making Music" is longer than its neighbours,
// so its field starts at column 22 and has 11 cells.
constexpr FormRows musician_rows = {{
    "Handle    : ....................  What type of music themes do you compose in?  ",
    "Real Name : ....................  Then rate yourself. then how much a month.    ",
    "Age/Sex   : ....................  [....] .. - .. [....] .. - .. [....] .. - ..  ",
    "Address   : ....................  [....] .. - .. [....] .. - .. [....] .. - ..  ",
    "          : ....................  [....] .. - .. [....] .. - .. [....] .. - ..  ",
    "Day Phone    : .................  Will you submit your work to be added into    ",
    "Eve Phone    : .................  Loaders/Programs etc : ......................]",
    "Data Line    : .................                                                ",
    "Years bbsing : .................  Why us?  : ..................................]",
    "Years Making Music : ...........  Why You? : ..................................]",
    "Affiliations : .................  anything else? : ............................]",
}};

// Only one blank parts the two halves here, so the right half starts at column 34, one to the left
// of the artist form's. The last three questions run to column 80 without a closing bracket.
constexpr FormRows courier_rows = {{
    "Handle    : .................... Are you willing to call long distance at least ",
    "Real Name : .................... twice a week? [...............................]",
    "Age/Sex   : .................... What Boards are you on? Name/ac/sysop          ",
    "Address   : .................... [.............................................]",
    "          : .................... [.............................................]",
    "Day Phone    : ................. [.............................................]",
    "Eve Phone    : .................                                                ",
    "Data Line    : ................. Why You : .....................................",
    "Years bbsing : ................. Why us? : .....................................",
    "Do you pay for your bill : ..... anything else? : ..............................",
    "Affiliations : .................                                                ",
}};

// The dots follow the colon directly in the upper rows. A colon does not join a word, so they
// still count as placeholders, starting at column 23.
constexpr FormRows distro_rows = {{
    "         Handle      :..................  Other Groups you distro for?          ",
    "         Cosysop     :..................  [..........................]          ",
    "         BBS Name    :..................  [..........................]          ",
    "         Phone Number:..................                                        ",
    "         Phone Number:..................    Nets you currently have?            ",
    "         Software    :..................  [..........................]          ",
    "         NUP         :..................  [..........................]          ",
    "         Storage     :..................                                        ",
    "         Why us?        : ............................................          ",
    "         Why you?       : ............................................          ",
    "         anything else? : ............................................          ",
}};

// Laid out like the distro form but one column further left, so the two field lists cannot be
// shared.
constexpr FormRows request_rows = {{
    "        Handle      :..................  Other Groups you distro for?           ",
    "        Cosysop     :..................  [..........................]           ",
    "        BBS Name    :..................  [..........................]           ",
    "        Phone Number:..................    Nets you currently have?             ",
    "        Phone Number:..................  [..........................]           ",
    "        Software    :..................  [..........................]           ",
    "        NUP         :..................  How much is your offer to us           ",
    "        Storage     :..................  [..........................]           ",
    "        Modem<s>    :..................  [..........................]           ",
    "        Which Artist<s> you want doing this request? :...............           ",
    "        What do you need? :..........................................           ",
}};

// Each entry is checked against the built cell, so a change to the row's wording that moves the
// character stops the build until the column here is moved too.
constexpr AttributeException coder_exceptions[] = {
    {66, 14, ',', 0x08},
    {36, 16, '+', 0x0F},
    {53, 19, 'o', 0x0F},
    {41, 20, '/', 0x07},
};
// Both are label colons, at "Loaders/Programs etc" and "Years Making Music", that do not have the
// colour of the other colons.
constexpr AttributeException musician_exceptions[] = {
    {56, 20, ':', 0x0F},
    {20, 23, ':', 0x0F},
};
// The first is the one-letter word in "twice a week?", the second the later of the two slashes in
// "Name/ac/sysop".
constexpr AttributeException courier_exceptions[] = {
    {40, 15, 'a', 0x0F},
    {65, 16, '/', 0x08},
};
// The last three entries recolour blanks at the end of the bottom row, so the character check
// there only proves that the cells are still blank.
constexpr AttributeException request_exceptions[] = {
    {54, 23, ':', 0x07},
    {78, 24, ' ', 0x0F},
    {79, 24, ' ', 0x0F},
    {80, 24, ' ', 0x0F},
};

}  // namespace

// The walk visits the left-hand column of questions first, top to bottom, then the rest; the first
// entry is always the Handle field, whose first two characters name the application file.
constexpr FieldPosition artist_field_list[] = {
    {13, 14}, {13, 15}, {13, 16}, {13, 17}, {13, 18}, {16, 19}, {16, 20}, {16, 21}, {16, 22}, {16, 23},
    {16, 24}, {43, 16}, {48, 16}, {52, 16}, {61, 16}, {68, 16}, {43, 17}, {48, 17}, {52, 17}, {43, 18},
    {48, 18}, {52, 18}, {43, 19}, {48, 19}, {52, 19}, {43, 20}, {46, 22}, {46, 23}, {52, 24}, {0, 0},
};
// After the eleven fields on the left, each rated row is walked across as rating, amount and
// comment before the next row begins.
constexpr FieldPosition lit_field_list[] = {
    {13, 14}, {13, 15}, {13, 16}, {13, 17}, {13, 18}, {16, 19}, {16, 20}, {16, 21}, {16, 22},
    {16, 23}, {16, 24}, {43, 16}, {48, 16}, {52, 16}, {43, 17}, {48, 17}, {52, 17}, {43, 18},
    {48, 18}, {52, 18}, {43, 19}, {43, 20}, {46, 22}, {46, 23}, {52, 24}, {0, 0},
};
// The walk goes down the whole C++, ASM and PASC group before it moves to the Qbasic and Other
// group at column 59, so it does not follow the screen rows from left to right.
constexpr FieldPosition coder_field_list[] = {
    {13, 14}, {13, 15}, {13, 16}, {13, 17}, {13, 18}, {16, 19}, {16, 20}, {16, 21}, {16, 22}, {16, 23},
    {16, 24}, {43, 16}, {48, 16}, {43, 17}, {48, 17}, {43, 18}, {48, 18}, {59, 16}, {64, 16}, {59, 17},
    {64, 17}, {68, 17}, {59, 18}, {64, 18}, {68, 18}, {65, 20}, {46, 22}, {46, 23}, {52, 24}, {0, 0},
};
// Entries 11 to 37 are the nine themes, three fields each, row by row. With the eleven before them
// and the four after, the list has 42 fields.
constexpr FieldPosition musician_field_list[] = {
    {13, 14}, {13, 15}, {13, 16}, {13, 17}, {13, 18}, {16, 19}, {16, 20}, {16, 21}, {16, 22}, {22, 23}, {16, 24},
    {36, 16}, {42, 16}, {47, 16}, {51, 16}, {57, 16}, {62, 16}, {66, 16}, {72, 16}, {77, 16}, {36, 17}, {42, 17},
    {47, 17}, {51, 17}, {57, 17}, {62, 17}, {66, 17}, {72, 17}, {77, 17}, {36, 18}, {42, 18}, {47, 18}, {51, 18},
    {57, 18}, {62, 18}, {66, 18}, {72, 18}, {77, 18}, {58, 20}, {46, 22}, {46, 23}, {52, 24}, {0, 0},
};
// {28, 23} starts further right than its neighbours because "Do you pay for your bill" pushes its
// five dots to the end of the left half.
constexpr FieldPosition courier_field_list[] = {
    {13, 14}, {13, 15}, {13, 16}, {13, 17}, {13, 18}, {16, 19}, {16, 20}, {16, 21}, {16, 22}, {28, 23},
    {16, 24}, {49, 15}, {35, 17}, {35, 18}, {35, 19}, {44, 21}, {44, 22}, {51, 23}, {0, 0},
};
// The three wide questions at column 27 belong to the left-hand column, so they come before the
// bracketed lines on the right, although they stand below them.
constexpr FieldPosition distro_field_list[] = {
    {23, 14}, {23, 15}, {23, 16}, {23, 17}, {23, 18}, {23, 19}, {23, 20}, {23, 21},
    {27, 22}, {27, 23}, {27, 24}, {44, 15}, {44, 16}, {44, 19}, {44, 20}, {0, 0},
};
// Here the two wide questions on rows 23 and 24 come last, after the bracketed lines, unlike in
// the distro list.
constexpr FieldPosition request_field_list[] = {
    {22, 14}, {22, 15}, {22, 16}, {22, 17}, {22, 18}, {22, 19}, {22, 20}, {22, 21}, {22, 22},
    {43, 15}, {43, 16}, {43, 18}, {43, 19}, {43, 21}, {43, 22}, {55, 23}, {28, 24}, {0, 0},
};

// What each field asks for, in field list order.
namespace {
// A label belongs to the field at the same index: entry 11, "Ansi rating", goes with {43, 16}.
// Reordering a field list means reordering its labels in the same way.
constexpr const char* artist_field_labels[] = {
    "Handle",
    "Real Name",
    "Age/Sex",
    "Address",
    "Address, second line",
    "Day Phone",
    "Eve Phone",
    "Data Line",
    "Years bbsing",
    "Years drawing",
    "Affiliations",
    "Ansi rating",
    "Ansi amount a month",
    "phont box",
    "pix box",
    "animation box",
    "Ascii rating",
    "Ascii amount a month",
    "Ascii type",
    "VGA rating",
    "VGA amount a month",
    "VGA type",
    "RiP rating",
    "RiP amount a month",
    "RiP type",
    "Other",
    "Why us?",
    "Why You?",
    "anything else?",
};
// Entries 20 and 21 are the two lines of Other, at {43, 19} and {43, 20}.
constexpr const char* lit_field_labels[] = {
    "Handle",
    "Real Name",
    "Age/Sex",
    "Address",
    "Address, second line",
    "Day Phone",
    "Eve Phone",
    "Data Line",
    "Years bbsing",
    "Years writing",
    "Affiliations",
    "Poems rating",
    "Poems amount a month",
    "Poems comment",
    "Story rating",
    "Story amount a month",
    "Story comment",
    "BBSADS rating",
    "BBSADS amount a month",
    "BBSADS comment",
    "Other",
    "Other, second line",
    "Why us?",
    "Why You?",
    "anything else?",
};
// Follows the list down each group: entry 17, the Qbasic rating, comes after all six C++, ASM and
// PASC fields.
constexpr const char* coder_field_labels[] = {
    "Handle",
    "Real Name",
    "Age/Sex",
    "Address",
    "Address, second line",
    "Day Phone",
    "Eve Phone",
    "Data Line",
    "Years bbsing",
    "Years writing",
    "Affiliations",
    "C++ rating",
    "C++ years",
    "ASM rating",
    "ASM years",
    "PASC rating",
    "PASC years",
    "Qbasic rating",
    "Qbasic years",
    "Other rating",
    "Other years",
    "Other: which",
    "second Other rating",
    "second Other years",
    "second Other: which",
    "sources for the group (answer)",
    "Why us?",
    "Why You?",
    "anything else?",
};
// Theme n starts at index 11 + 3 * (n - 1), so theme 9 is at 35, which is {66, 18} in the list.
constexpr const char* musician_field_labels[] = {
    "Handle",
    "Real Name",
    "Age/Sex",
    "Address",
    "Address, second line",
    "Day Phone",
    "Eve Phone",
    "Data Line",
    "Years bbsing",
    "Years Making Music",
    "Affiliations",
    "theme 1",
    "theme 1 rating",
    "theme 1 amount a month",
    "theme 2",
    "theme 2 rating",
    "theme 2 amount a month",
    "theme 3",
    "theme 3 rating",
    "theme 3 amount a month",
    "theme 4",
    "theme 4 rating",
    "theme 4 amount a month",
    "theme 5",
    "theme 5 rating",
    "theme 5 amount a month",
    "theme 6",
    "theme 6 rating",
    "theme 6 amount a month",
    "theme 7",
    "theme 7 rating",
    "theme 7 amount a month",
    "theme 8",
    "theme 8 rating",
    "theme 8 amount a month",
    "theme 9",
    "theme 9 rating",
    "theme 9 amount a month",
    "Loaders/Programs (answer)",
    "Why us?",
    "Why You?",
    "anything else?",
};
// The bill question is entry 9, between "Years bbsing" and "Affiliations", as on the form.
constexpr const char* courier_field_labels[] = {
    "Handle",
    "Real Name",
    "Age/Sex",
    "Address",
    "Address, second line",
    "Day Phone",
    "Eve Phone",
    "Data Line",
    "Years bbsing",
    "Do you pay for your bill",
    "Affiliations",
    "long distance twice a week (answer)",
    "Boards, first line (Name/ac/sysop)",
    "Boards, second line",
    "Boards, third line",
    "Why You",
    "Why us?",
    "anything else?",
};
// The Why questions are entries 8 to 10, ahead of Other Groups at 11 and Nets at 13.
constexpr const char* distro_field_labels[] = {
    "Handle",
    "Cosysop",
    "BBS Name",
    "Phone Number",
    "Phone Number, second",
    "Software",
    "NUP",
    "Storage",
    "Why us?",
    "Why you?",
    "anything else?",
    "Other Groups, first line",
    "Other Groups, second line",
    "Nets, first line",
    "Nets, second line",
};
// The pairs for groups, nets and offer take entries 9 to 14, and the two wide questions close the
// table.
constexpr const char* request_field_labels[] = {
    "Handle",
    "Cosysop",
    "BBS Name",
    "Phone Number",
    "Phone Number, second",
    "Software",
    "NUP",
    "Storage",
    "Modem<s>",
    "Other Groups, first line",
    "Other Groups, second line",
    "Nets, first line",
    "Nets, second line",
    "offer, first line",
    "offer, second line",
    "Which Artist<s>",
    "What do you need?",
};

// Counts the entries before the closing one. The label arrays have no such end mark, so their full
// size is what must equal this count: 29 for the artist form.
constexpr std::size_t list_length(const FieldPosition* list) {
    std::size_t n = 0;
    while (list[n].column != 0) ++n;
    return n;
}
// A label too many or too few shifts every label after it onto the wrong field.
static_assert(std::size(artist_field_labels) == list_length(artist_field_list));
// Only the counts are compared. Two labels swapped within a table still compile, so their order
// has to be checked by eye.
static_assert(std::size(lit_field_labels) == list_length(lit_field_list));
static_assert(std::size(coder_field_labels) == list_length(coder_field_list));
static_assert(std::size(musician_field_labels) == list_length(musician_field_list));
static_assert(std::size(courier_field_labels) == list_length(courier_field_list));
static_assert(std::size(distro_field_labels) == list_length(distro_field_list));
static_assert(std::size(request_field_labels) == list_length(request_field_list));

}  // namespace

// Indexed by role, so the order must be that of field_lists and form_images. The tables carry no
// lengths: a reader has to stop at the role's field count.
const char* const* const field_labels[7] = {artist_field_labels,   lit_field_labels,     coder_field_labels,
                                            musician_field_labels, courier_field_labels, distro_field_labels,
                                            request_field_labels};

namespace {
// Declaring the result constexpr forces build_form to run in the compiler, which is what turns a
// failed require into a build error. The empty braces mean that no cell departs from its class.
constexpr FormCells artist_cells = build_form(artist_rows, artist_field_list, {});
constexpr FormCells lit_cells = build_form(lit_rows, lit_field_list, {});
constexpr FormCells coder_cells = build_form(coder_rows, coder_field_list, coder_exceptions);
constexpr FormCells musician_cells = build_form(musician_rows, musician_field_list, musician_exceptions);
constexpr FormCells courier_cells = build_form(courier_rows, courier_field_list, courier_exceptions);
constexpr FormCells distro_cells = build_form(distro_rows, distro_field_list, {});
constexpr FormCells request_cells = build_form(request_rows, request_field_list, request_exceptions);
}  // namespace

constexpr CellImage form_images[7] = {
    {artist_cells.cells, form_width, form_height},  {lit_cells.cells, form_width, form_height},
    {coder_cells.cells, form_width, form_height},   {musician_cells.cells, form_width, form_height},
    {courier_cells.cells, form_width, form_height}, {distro_cells.cells, form_width, form_height},
    {request_cells.cells, form_width, form_height},
};

}  // namespace telvo
