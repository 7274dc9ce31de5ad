// layoutc: compiles a layout from its text form (.dfm) into the binary form stream.
//   layoutc INPUT.dfm OUTPUT
// On a mistake it prints "INPUT:LINE: message" and exits with 1, writing nothing; when the output
// cannot be written in full it says so, removes what it wrote and exits with 1.
#include "LayoutWriter.h"
#include "TextLayoutParser.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: layoutc INPUT.dfm OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    try {
        bytes = CompileTextLayout(text.str());
    } catch (const LayoutSyntaxError& e) {
        std::cerr << argv[1] << ":" << e.Line() << ": " << e.Message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    errno = 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close(); // the bytes may reach the file only now: a full disk shows here, not at exit
    if (!out) {
        std::cerr << argv[2] << ": cannot write" << (errno != 0 ? std::string(": ") + std::strerror(errno) : "")
                  << "\n";
        std::error_code ignored;
        if (std::filesystem::is_regular_file(argv[2], ignored))
            std::filesystem::remove(argv[2], ignored); // no half-written layout left behind
        return 1;
    }
    return 0;
}
