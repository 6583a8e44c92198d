// stackrun-pictures DIR: writes the pictures of the machine (tests/pictures.h) into DIR, as
// `make pictures` does for docs/pictures/.
#include <cstdio>
#include <fstream>

#include "pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stackrun-pictures DIR\n");
    return 2;
  }
  for (const stackrun::pictures::Picture& picture : stackrun::pictures::MachinePictures()) {
    const std::string path = std::string(argv[1]) + "/" + picture.file;
    std::ofstream file(path, std::ios::binary);
    file << picture.svg;
    if (!file.flush()) {
      std::fprintf(stderr, "stackrun-pictures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
