// layoutc: compiles a layout from its text form (.dfm) into the binary form stream.
//   layoutc INPUT.dfm OUTPUT
// On a mistake it prints "INPUT:LINE: message" and exits with 1, writing nothing.
#include "LayoutWriter.h"
#include "TextLayoutParser.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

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
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
