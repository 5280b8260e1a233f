/*
 * Prepares screens and input for form tests and compares the results. put_form_row writes to the
 * live screen, snapshot and frame_cells copy a screen out, and first_difference compares two such
 * copies. form_fields measures the fields, field_text and text_keys make input for them, and
 * script queues it on the host. While a ScratchDirectory lives, it is the working directory, so
 * relative names given to the file helpers land there.
 */
#include "support/form_fixtures.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "assets/forms.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"

namespace telvo::testing {

namespace {
Cell class_cell(char c) {
    const auto ch = static_cast<std::uint8_t>(c);
    switch (c) {
    case '.': return placeholder_cell;
    case '[':
    case ']': return Cell{ch, layout::bracket_attribute};
    case '-': return Cell{ch, layout::separator_attribute};
    case ':': return Cell{ch, layout::colon_attribute};
    case ' ': return Cell{ch, layout::blank_attribute};
    default: return Cell{ch, layout::typed_attribute};
    }
}
}  // namespace

void put_form_row(int row, const std::string& text) {
    if (text.size() > static_cast<std::size_t>(screen_columns)) throw std::invalid_argument("row longer than 80");
    for (int column = 1; column <= screen_columns; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        // Short text is padded with blanks, so the whole row is overwritten.
        screen_cell(column, row) = class_cell(i < text.size() ? text[i] : ' ');
    }
}

// Walks the role's list up to the entry with column 0 and counts the '.' cells from each start,
// stopping at column 80. Screen columns start at 1 and image columns at 0: dots in columns 10 to
// 14 give length 5. A start that is not a dot gives length 0.
std::vector<FieldSpan> form_fields(int role) {
    const CellImage& image = form_images[role];
    std::vector<FieldSpan> fields;
    for (FieldList entry = field_lists[role]; entry->column != 0; ++entry) {
        FieldSpan field{entry->column, entry->row, 0};
        while (field.column + field.length <= screen_columns &&
               image.at(field.column + field.length - 1, field.row - form_top_row).character == '.')
            ++field.length;
        fields.push_back(field);
    }
    return fields;
}

// Each index starts 7 symbols further on, wrapping at 62, so neighbouring fields differ: index 0
// starts at 'A', 1 at 'H', 9 at 'B'.
std::string field_text(int index, int length) {
    static const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (int k = 0; k < length; ++k) text.push_back(symbols[static_cast<std::size_t>(index * 7 + k) % symbols.size()]);
    return text;
}

ScreenCells snapshot() {
    ScreenCells cells;
    std::copy_n(console_frame().cells, screen_cells, cells.begin());
    return cells;
}

ScreenCells frame_cells(const RecordedFrame& frame) {
    ScreenCells cells;
    std::copy_n(frame.cells, screen_cells, cells.begin());
    return cells;
}

// Scans row by row and reports just the first mismatch; an empty result means the screens are
// equal.
std::string first_difference(const ScreenCells& got, const ScreenCells& want) {
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell g = cell_of(got, column, row);
            const Cell w = cell_of(want, column, row);
            if (g == w) continue;
            std::ostringstream out;
            out << column << "," << row << ": got '" << g.character << "'/" << int{g.attribute} << " want '"
                << w.character << "'/" << int{w.attribute};
            return out.str();
        }
    return "";
}

void script(HeadlessHost& host, const std::vector<std::uint8_t>& values, std::uint64_t at_us) {
    for (const std::uint8_t value : values) host.key_at(at_us, value);
}

std::vector<std::uint8_t> text_keys(const std::string& text) {
    std::vector<std::uint8_t> keys;
    for (const char c : text) keys.push_back(static_cast<std::uint8_t>(c));
    return keys;
}

ScratchDirectory::ScratchDirectory() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char templ[] = "/tmp/telvo-forms-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    // Error codes keep the destructor from throwing. The old directory is restored before the
    // scratch one is removed.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path_, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_whole_file(const std::string& name) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

}  // namespace telvo::testing
