// The driver that runs a fuzz target in every build: each file of the seed corpus once, then
// simple random mutations of those seeds (bit flips, bytes set, inserted, removed, repeated,
// seeds spliced, protocol tokens dropped in) for a few seconds, with a seed printed so that a
// failure can be replayed. A crash, a sanitizer report or an abort() in the target fails the
// run. The clang build (ZELTO_FUZZ) links the same targets with libFuzzer instead.
//
//   fuzz_target [--seconds N] [--seed S] CORPUS_DIR_OR_FILE...

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

const char *const Tokens[] = {"\r\n", "\r\n\r\n", "\n", ":", " ", "\t", ",", "\"", "{", "}", "[",
                              "]", "0", "-1", "1e300", "null", "\xff", "\xc3\x28", "\xed\xa0\x80",
                              "%", "%00", "=", "&", "?", "--", "\x81", "\x88", "\xfe", "\x7f"};

Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void mutate(Bytes &b, const std::vector<Bytes> &corpus, std::mt19937_64 &rng)
{
    const auto pick = [&rng](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const int rounds = 1 + int(rng() % 4);
    for (int r = 0; r < rounds; ++r) {
        switch (rng() % 7) {
        case 0: // flip a bit
            if (!b.empty()) {
                b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            }
            break;
        case 1: // set a byte
            if (!b.empty()) {
                b[pick(b.size())] = uint8_t(rng());
            }
            break;
        case 2: { // insert random bytes
            const size_t n = 1 + pick(8);
            Bytes extra(n);
            for (auto &c : extra) {
                c = uint8_t(rng());
            }
            b.insert(b.begin() + std::ptrdiff_t(pick(b.size() + 1)), extra.begin(), extra.end());
            break;
        }
        case 3: // remove a range
            if (!b.empty()) {
                const size_t at = pick(b.size());
                const size_t n = 1 + pick(std::min<size_t>(16, b.size() - at));
                b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
            }
            break;
        case 4: // repeat a range
            if (!b.empty() && b.size() < 64 * 1024) {
                const size_t at = pick(b.size());
                const size_t n = 1 + pick(std::min<size_t>(64, b.size() - at));
                const Bytes range(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
                b.insert(b.begin() + std::ptrdiff_t(at), range.begin(), range.end());
            }
            break;
        case 5: { // splice with another seed
            const Bytes &other = corpus[pick(corpus.size())];
            const size_t cut = pick(b.size() + 1);
            const size_t from = pick(other.size() + 1);
            b.resize(cut);
            b.insert(b.end(), other.begin() + std::ptrdiff_t(from), other.end());
            break;
        }
        default: { // drop in a token of the protocols read here
            const char *token = Tokens[pick(std::size(Tokens))];
            b.insert(b.begin() + std::ptrdiff_t(pick(b.size() + 1)), token,
                     token + std::strlen(token));
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 3.0;
    uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    corpus.push_back(readFile(entry.path()));
                }
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            corpus.push_back(readFile(arg));
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", arg.c_str());
            return 2;
        }
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--seed S] CORPUS...\n", argv[0]);
        return 2;
    }
    std::printf("seed %llu, %zu corpus inputs\n", static_cast<unsigned long long>(seed),
                corpus.size());
    std::fflush(stdout);
    for (const Bytes &input : corpus) {
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::mt19937_64 rng(seed);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long long runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 64; ++i, ++runs) {
            Bytes input = corpus[rng() % corpus.size()];
            mutate(input, corpus, rng);
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    std::printf("%lld mutated inputs, no failure\n", runs);
    return 0;
}
