#pragma once

#include <string>

namespace stackrun::bench {

/// About |bytes| bytes of program in lines of 60 to 70 characters: loops with labels and jumps,
/// constants, output, command runs, comments with a character of two bytes. When
/// |findingEvery| is not 0, one block in |findingEvery| also jumps to a label nothing defines.
inline std::string SampleProgram(size_t bytes, int findingEvery = 0) {
  std::string source;
  for (int block = 0; source.size() < bytes; ++block) {
    const std::string name = {static_cast<char>('a' + block % 26),
                              static_cast<char>('a' + block / 26 % 26),
                              static_cast<char>('a' + block / 676 % 26)};
    source += "|block " + std::to_string(block) + ": count down from 9, caf\xc3\xa9|\n";
    source += "09 *" + name + " +' +01! ~^" + name + " $ 0a. /+/'\\2 :0 -41-$-$\n";
    source += "48. 65. 6c. 6c. 6f. 0a. 01^" + name + " 00^" + name + " q 2c. -:0\n";
    if (findingEvery != 0 && block % findingEvery == 0) source += "00^\xc3\xa9zz\n";
  }
  return source;
}

}  // namespace stackrun::bench
