#pragma once
// The word tables from which the simulated market names its securities and sectors: Chinese
// words with the pinyin initials of their characters, the industries the name suffixes belong
// to, the concepts and the regions. Constant data: any thread.

#include <cstddef>
#include <span>

namespace sim {

struct NameWord
{
    const char* text;     // UTF-8, two Chinese characters
    const char* initials; // one upper-case letter per character
    int group;            // prefixes: region index or -1; suffixes: industry index
};

struct IndexName
{
    int code;
    const char* text;     // UTF-8, at most four characters
    const char* initials; // one letter or digit per character
};

std::span<const NameWord> namePrefixes();
std::span<const NameWord> nameSuffixes();
std::span<const char* const> industryNames();
std::span<const char* const> conceptNames();
std::span<const char* const> regionNames();
std::span<const IndexName> shanghaiIndexes();
std::span<const IndexName> shenzhenIndexes();

} // namespace sim
