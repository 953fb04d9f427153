// The tip file's word reading fed any file: the words are the file's runs
// of non-blank bytes, in order, each cut to its first 999 bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mirror/tip_words.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// The words as a reader apart from stdio sees them; a zero byte ends the
// text that the caller of read_word gets.
std::vector<std::string> expected_words(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < size) {
        while (i < size && std::isspace(data[i])) ++i;
        if (i == size) break;
        const size_t start = i;
        while (i < size && !std::isspace(data[i])) ++i;
        const std::string run(reinterpret_cast<const char*>(data) + start, i - start);
        words.push_back(run.substr(0, 999).c_str());
        ++i;  // the blank after the word
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer
    std::vector<uint8_t> copy(data, data + size);
    std::FILE* file = fmemopen(copy.data(), copy.size(), "r");
    require(file != nullptr);
    const std::vector<std::string> expected = expected_words(data, size);
    char word[1000];
    size_t count = 0;
    while (read_word(file, word)) {
        require(memchr(word, 0, sizeof word) != nullptr);
        require(count < expected.size() && expected[count] == word);
        ++count;
    }
    require(count == expected.size());
    std::fclose(file);
    return 0;
}
