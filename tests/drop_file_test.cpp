// The drop files of the three layouts as the boards' format descriptions give them, and the
// variants boards write: each read as expected, or refused with its line.
#include "host/terminal/door/drop_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace telvo::door {
namespace {

// Lines joined with CR LF (or `end`).
std::string lines(std::initializer_list<const char*> parts, const char* end = "\r\n") {
    std::string out;
    for (const char* p : parts) out += std::string(p) + end;
    return out;
}

// DOOR32.SYS: comm type, handle, baud, BBS, user number, real name, handle, security, minutes
// left, emulation, node.
std::string door32(const char* comm, const char* handle, const char* minutes, const char* emulation = "1",
                   const char* end = "\r\n") {
    return lines({comm, handle, "38400", "Mystic BBS v1.12", "7", "Zachary Quill", "Zq", "20", minutes, emulation,
                  "3"},
                 end);
}

// DOOR.SYS, the 52-line form (its first 31 lines are the short form).
std::string door_sys(const char* port, const char* seconds, const char* minutes, const char* graphics,
                     std::size_t keep = 52, const char* end = "\r\n") {
    const char* all[52] = {port,          "38400",       "8",          "2",          "38400",     "Y",
                           "N",           "Y",           "Y",          "Zachary Quill", "Lyon, FR", "555-1234",
                           "555-5678",    "SECRET",      "20",         "42",         "12/24/26",  seconds,
                           minutes,       graphics,      "24",         "Y",          "1,2,3",     "1",
                           "12/31/99",    "7",           "Z",          "0",          "0",         "0",
                           "9999",        "01/01/80",    "C:\\BBS",    "C:\\BBS\\GEN", "Sysop Name", "Zq",
                           "00:00",       "Y",           "N",          "Y",          "7",         "0",
                           "12/24/26",    "18:00",       "17:00",      "9999",       "0",         "0",
                           "0",           "comment",     "0",          "0"};
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) out += std::string(all[i]) + end;
    return out;
}

// DORINFO1.DEF: BBS, sysop first and last, port, baud, networked, caller first and last,
// location, graphics, security, minutes left, FOSSIL.
std::string dorinfo(const char* graphics, const char* minutes) {
    return lines({"TELVO BBS", "SIR", "QUIMBY", "COM0", "0 BAUD,N,8,1", "0", "ZACHARY", "QUILL", "LYON, FR", graphics,
                  "20", minutes, "-1"});
}

struct Row {
    const char* what;
    std::string name;
    std::string content;
    // Expected when read: the socket, the handle, the node, the seconds left (-1: none).
    bool read;
    int socket = -1;
    const char* handle = "";
    int node = 0;
    long seconds = -1;
    const char* refusal_part = "";  // expected in the refusal line
    bool caller_told = false;
    bool ansi = true;  // when read
};

TEST(DropFile, EachLayoutAndVariantIsReadOrRefusedWithItsLine) {
    const std::string random_bytes = [] {
        std::string s;
        unsigned x = 12345;
        for (int i = 0; i < 600; ++i) {
            x = x * 1103515245U + 12345U;
            s.push_back(static_cast<char>((x >> 16) & 0xFF));
        }
        return s;
    }();
    const Row rows[] = {
        {"DOOR32.SYS, telnet, CR LF", "door32.sys", door32("2", "5", "45"), true, 5, "Zq", 3, 45 * 60},
        {"DOOR32.SYS, LF only, uppercase name, in a path", "/bbs/node3/DOOR32.SYS", door32("2", "5", "45", "1", "\n"),
         true, 5, "Zq", 3, 45 * 60},
        {"DOOR32.SYS with trailing blanks", "Door32.Sys",
         "2  \r\n5 \r\n38400\r\nBBS\r\n7\r\nZachary Quill  \r\nZq \r\n20\r\n45  \r\n1 \r\n3 \r\n", true, 5, "Zq", 3,
         45 * 60},
        {"DOOR32.SYS, handle -1 with comm type 2: standard I/O", "door32.sys", door32("2", "-1", "45"), true, -1, "Zq",
         3, 45 * 60},
        {"DOOR32.SYS, local", "door32.sys", door32("0", "0", "10"), true, -1, "Zq", 3, 600},
        {"DOOR32.SYS, seconds on the minutes line", "door32.sys", door32("2", "5", "2700"), true, 5, "Zq", 3, 2700},
        {"DOOR32.SYS without its last two lines", "door32.sys",
         lines({"2", "5", "38400", "BBS", "7", "Zachary Quill", "Zq", "20", "45"}), true, 5, "Zq", 0, 45 * 60},
        {"DOOR32.SYS with an empty handle line: the real name", "door32.sys",
         lines({"2", "5", "38400", "BBS", "7", "Zachary Quill", "", "20", "45", "1", "2"}), true, 5, "Zachary Quill",
         2, 45 * 60},
        {"DOOR32.SYS, an ASCII-only caller: plain lines", "door32.sys", door32("2", "5", "45", "0"), true, 5, "Zq", 3,
         45 * 60, "", false, false},
        {"DOOR32.SYS, serial", "door32.sys", door32("1", "1", "45"), false, -1, "", 0, -1, "serial"},
        {"DOOR32.SYS, truncated", "door32.sys", lines({"2", "5", "38400", "BBS"}), false, -1, "", 0, -1,
         "ends after 4 lines"},
        {"DOOR32.SYS, one line", "door32.sys", lines({"2"}), false, -1, "", 0, -1, "ends after 1 line, before"},
        {"DOOR32.SYS, random bytes", "door32.sys", random_bytes, false, -1, "", 0, -1, "is not a DOOR32.SYS"},
        {"DOOR32.SYS, a word for the comm type", "door32.sys", door32("telnet", "5", "45"), false, -1, "", 0, -1,
         "line 1"},
        {"DOOR.SYS, 52 lines: the alias, seconds preferred", "DOOR.SYS", door_sys("COM0:", "1800", "30", "GR"), true,
         -1, "Zq", 2, 1800},
        {"DOOR.SYS, 31 lines, lowercase, LF: the full name", "door.sys",
         door_sys("COM0:", "1800", "30", "GR", 31, "\n"), true, -1, "Zachary Quill", 2, 1800},
        {"DOOR.SYS, only the minutes", "door.sys", door_sys("COM1:", "", "30", "GR"), true, -1, "Zq", 2, 1800},
        {"DOOR.SYS, no graphics: plain lines", "door.sys", door_sys("COM0:", "1800", "30", "NG"), true, -1, "Zq", 2,
         1800, "", false, false},
        {"DOOR.SYS, 7E: plain lines", "door.sys", door_sys("COM0:", "1800", "30", "7E"), true, -1, "Zq", 2, 1800, "",
         false, false},
        {"DOOR.SYS, truncated", "door.sys", door_sys("COM0:", "1800", "30", "GR", 12), false, -1, "", 0, -1,
         "ends after 12 lines"},
        {"DOOR.SYS, random bytes", "DOOR.SYS", random_bytes, false, -1, "", 0, -1, "is not a DOOR.SYS"},
        {"DORINFO1.DEF", "DORINFO1.DEF", dorinfo("1", "25"), true, -1, "ZACHARY QUILL", 1, 25 * 60},
        {"dorinfo4.def: node 4", "dorinfo4.def", dorinfo("1", "25"), true, -1, "ZACHARY QUILL", 4, 25 * 60},
        {"DORINFO1.DEF, ASCII: plain lines", "DORINFO1.DEF", dorinfo("0", "25"), true, -1, "ZACHARY QUILL", 1, 25 * 60,
         "", false, false},
        {"DORINFO1.DEF, truncated", "DORINFO1.DEF", lines({"TELVO BBS", "SIR", "QUIMBY", "COM0"}), false, -1, "", 0,
         -1, "ends after 4 lines"},
        {"DORINFO1.DEF, random bytes", "DORINFO1.DEF", random_bytes, false, -1, "", 0, -1, "is not a DORINFO"},
        {"a name no board writes", "caller.txt", door32("2", "5", "45"), false, -1, "", 0, -1,
         "no drop file's name"},
        {"NUL bytes", "door32.sys", std::string("2\r\n5\r\n\0\r\n", 8), false, -1, "", 0, -1, "NUL"},
        {"a control character in the name", "door32.sys",
         lines({"2", "5", "38400", "BBS", "7", "Zachary\x1b[2J", "Zq", "20", "45", "1", "3"}), false, -1, "", 0, -1,
         "control characters"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const DropFileReading reading = read_drop_file(row.name, row.content);
        ASSERT_EQ(reading.file.has_value(), row.read) << reading.refusal;
        if (row.read) {
            EXPECT_EQ(reading.file->socket, row.socket);
            EXPECT_EQ(reading.file->handle, row.handle);
            EXPECT_EQ(reading.file->node, row.node);
            EXPECT_EQ(reading.file->ansi, row.ansi);
            ASSERT_EQ(reading.file->seconds_left.has_value(), row.seconds >= 0);
            if (row.seconds >= 0) {
                EXPECT_EQ(*reading.file->seconds_left, static_cast<std::uint64_t>(row.seconds));
            }
        } else {
            EXPECT_NE(reading.refusal.find(row.refusal_part), std::string::npos) << reading.refusal;
            EXPECT_EQ(reading.refusal.find('\n'), std::string::npos) << "one line";
            EXPECT_EQ(reading.caller_reachable, row.caller_told);
        }
    }
}

TEST(DropFile, ACallerWithoutAnsiIsReadForThePlainLinesOnTheirSocket) {
    const DropFileReading reading = read_drop_file("door32.sys", door32("2", "9", "45", "0"));
    ASSERT_TRUE(reading.file.has_value()) << reading.refusal;
    EXPECT_FALSE(reading.file->ansi);
    EXPECT_EQ(reading.file->socket, 9);
}

TEST(DropFile, AHandleIsLoggedWithoutControlsBlanksOrBytesPastAscii) {
    EXPECT_EQ(loggable_handle("Zq"), "Zq");
    EXPECT_EQ(loggable_handle("Sir Quimby"), "SirQuimby");
    EXPECT_EQ(loggable_handle("a\tb\nc\x1b[2Jd\x7f"), "abc[2Jd");
    EXPECT_EQ(loggable_handle("dir=x status=0"), "dir=xstatus=0");
    EXPECT_EQ(loggable_handle("\x80\x9b\xe9"), "-");
    EXPECT_EQ(loggable_handle(""), "-");
    EXPECT_EQ(loggable_handle(std::string(100, 'x')).size(), 32U);
}

}  // namespace
}  // namespace telvo::door
