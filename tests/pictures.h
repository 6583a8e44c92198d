// The pictures of the machine in docs/pictures/: the code buffer with its command area, and
// both stacks before and after a rotate, a pair swap, a call and a return. Each is drawn from
// the states of a real run of its program, so a picture cannot drift from what the interpreter
// does; `make pictures` writes them and tests/docs_test.cpp checks the committed files.
#pragma once

#include <string>
#include <vector>

namespace stackrun::pictures {

/// One picture: its file name in docs/pictures/ and its SVG text.
struct Picture {
  std::string file;
  std::string svg;
};

/// Every picture, drawn from runs of their programs.
std::vector<Picture> MachinePictures();

}  // namespace stackrun::pictures
