// SPDX-License-Identifier: Apache-2.0
// diff: two boards' attribute files compared as the module reads them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "shared/files.h"
#include "tests/tsctl_runner.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;

// Fixture for the diff tests: SetUp captures the panel simulated as 23 into good_ and clones it to
// copy_. The tests then damage copy_ or another clone and leave good_ as captured, so whatever
// diff reports comes from the test's own change.
class Compare : public Tsctl {
  protected:
    // A capture of the simulated panel, and a copy of it to change.
    void SetUp() override {
        // The base set-up comes first because it may skip the test. A skip only returns from the
        // function that asked for it, so this override has to test IsSkipped() itself, or it would
        // go on to run the tool in a skipped test.
        Tsctl::SetUp();
        if (IsSkipped()) {
            return;
        }
        good_ = dir_ + "/good";
        copy_ = dir_ + "/copy";
        Outcome r = run({"--sim", "23", "capture", good_});
        // A fatal failure here keeps googletest from running the test body, so the tests can take
        // both trees as present and equal.
        ASSERT_EQ(r.status, 0) << r.err;
        string error;
        ASSERT_TRUE(kivts_shared::copy_tree(good_, copy_, &error)) << error;
    }
    // Node names are relative to the attribute folder, such as "guest/score"; the manifest's
    // "file" values use the same form, so one string serves both the disk and the manifest
    // helpers.
    string in_copy(const string &node) { return copy_ + "/sys/touchscreen/" + node; }
    // The copy's file written over in place, not the kept tree's.
    void put(const string &node, const string &content) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a following run() reads the file. The manifest is left as it was: only the reply
        // changes, not the recorded mode or state.
        std::ofstream(in_copy(node), std::ios::binary | std::ios::trunc) << content;
    }
    // Changes the manifest's text for one file: `from` to `to` within its entry.
    void edit_manifest(const string &node, const string &from, const string &to) {
        const string path = copy_ + "/manifest.json";
        string text = read_file(path);
        // The search is for literal text, so it depends on the manifest being written without
        // spaces and with "file" as the first key of an entry. The closing quote in the pattern
        // keeps a name from matching a longer one that begins with it.
        const size_t entry = text.find("{\"file\":\"" + node + "\"");
        ASSERT_NE(entry, string::npos) << node;
        // The search starts at the entry and runs on through the text, so `from` must be something
        // that this entry holds. The ASSERTs return from this helper alone; the calling test
        // carries on with the failure recorded.
        const size_t at = text.find(from, entry);
        ASSERT_NE(at, string::npos) << from;
        text.replace(at, from.size(), to);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The file's entry made a missing file's, as capture writes one.
    void missing_in_manifest(const string &node) {
        const string path = copy_ + "/manifest.json";
        string text = read_file(path);
        const size_t entry = text.find("{\"file\":\"" + node + "\"");
        ASSERT_NE(entry, string::npos) << node;
        // Replaces from the entry's opening brace through the first closing one, which requires
        // that an entry holds no nested object. With the entry at 100 and its brace at 180, 180 +
        // 1 - 100 = 81 characters go.
        text.replace(entry, text.find('}', entry) + 1 - entry,
                     "{\"file\":\"" + node + "\",\"state\":\"missing\"}");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The untouched capture and the tree that tests may change, both below dir_.
    string good_, copy_;
};

// The files a diff's table names, in its order.
std::vector<string> named_files(const string &out) {
    // Rows count only after the heading that starts with "file ", so anything printed above the
    // table is ignored. Below it, blank lines and the two kinds of summary line are passed over,
    // and the first word of each remaining line is taken as the name. A summary worded differently
    // would turn up here as a file.
    std::vector<string> names;
    std::istringstream lines(out);
    bool table = false;
    for (string line; std::getline(lines, line);) {
        if (line.rfind("file ", 0) == 0) {
            table = true;
        } else if (table && !line.empty() && line.find(" differ") == string::npos &&
                   line.find("the module sees") == string::npos) {
            names.push_back(line.substr(0, line.find(' ')));
        }
    }
    return names;
}

// Checks equality between two folders and with "-" on either side, so a fault that depends on the
// order of the arguments shows. The simulated panel has to be 23 again, as in SetUp; the run with
// 41 is the counter-check that a different panel does yield status 1.
TEST_F(Compare, ACaptureIsTheSameAsItselfAndAsTheDriverItCameFrom) {
    for (const Args &args : {Args{"diff", good_, good_}, Args{"--sim", "23", "diff", good_, "-"},
                             Args{"--sim", "23", "diff", "-", good_}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The count is part of the expected text, so adding or removing an attribute file means
        // changing 45 here and in the three-file test below.
        EXPECT_NE(r.out.find("the module sees the same in all 45 attribute files"), string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
    }
    Outcome other = run({"--sim", "41", "diff", good_, "-"});
    EXPECT_EQ(other.status, 1) << other.out;
}

// One reply, one mode, one file: exactly those three, whichever way the
// folder's mode or the file's absence was made.
TEST_F(Compare, NamesExactlyTheThreeFilesThatDiffer) {
    // 0x17 is 23 in hexadecimal, the very number the kept capture holds, yet this file's
    // conversion reads it as 0. The case therefore shows that diff goes by the module's reading
    // and not by the number a person would see.
    put("touchpanel_devices", "0x17\n");
    // The mode is changed both in the manifest and on the disk, so the copy is consistent with
    // itself and the expected result does not depend on which of the two diff consults.
    edit_manifest("guest/threshold", "\"mode\":\"0644\"", "\"mode\":\"0600\"");
    ASSERT_EQ(chmod(in_copy("guest/threshold").c_str(), 0600), 0);
    ASSERT_EQ(unlink(in_copy("guest/score").c_str()), 0);
    // With the file gone from the disk as well, the manifest now tells of a file that was missing
    // when captured. That is a difference without the complaint on stderr that the last part of
    // this test expects.
    missing_in_manifest("guest/score");
    Outcome r = run({"diff", good_, copy_});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(named_files(r.out),
              (std::vector<string>{"touchpanel_devices", "guest/threshold", "guest/score"}))
        << r.out;
    EXPECT_NE(r.out.find("\"23\\n\" reads 23"), string::npos) << r.out;
    EXPECT_NE(r.out.find("\"0x17\\n\" reads 0"), string::npos) << r.out;
    EXPECT_NE(r.out.find("3 differences the module sees, in 3 of 45 attribute files"), string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");

    Outcome j = run({"diff", good_, copy_, "--json"});
    EXPECT_EQ(j.status, 1);
    // Group 1 is the file and group 2 the kind of difference. The pairs go into a set, which
    // ignores order and would hide a repeated entry; the check for "differences":3 covers the
    // repeats.
    const std::regex entry("\\{\"file\":\"([^\"]+)\",\"what\":\"([a-z]+)\"");
    std::set<string> seen;
    for (auto it = std::sregex_iterator(j.out.begin(), j.out.end(), entry);
         it != std::sregex_iterator(); ++it) {
        seen.insert((*it)[1].str() + " " + (*it)[2].str());
    }
    EXPECT_EQ(seen, (std::set<string>{"touchpanel_devices reply", "guest/threshold mode",
                                      "guest/score file"}))
        << j.out;
    EXPECT_NE(j.out.find("\"same\":false,\"differences\":3"), string::npos) << j.out;

    // A file removed from the tree alone is served empty by a replay, and
    // compared so, with a word.
    const string again = dir_ + "/again";
    string error;
    ASSERT_TRUE(kivts_shared::copy_tree(good_, again, &error)) << error;
    // The manifest still records guest/index as present, so the disk and the manifest disagree.
    // The one difference is still reported, and stderr names the disagreement.
    ASSERT_EQ(unlink((again + "/sys/touchscreen/guest/index").c_str()), 0);
    Outcome removed = run({"diff", good_, again});
    EXPECT_EQ(removed.status, 1);
    EXPECT_EQ(named_files(removed.out), std::vector<string>{"guest/index"}) << removed.out;
    EXPECT_NE(removed.err.find("is recorded present but is no regular file in the capture"),
              string::npos)
        << removed.err;
}

// The module's conversions decide: white space after a number is the same
// number; another spelling of it is the same only where the conversion
// reads it so.
TEST_F(Compare, RepliesAreComparedAsTheModuleReadsThem) {
    // Each status is what diff should return against the kept capture. "023" passes as 23, so the
    // leading zero does not make it octal, which would be 19. For guest/detection the spelling
    // matters the other way: "0x1f" is the same and "31" is not, although 0x1f is 31.
    struct Case {
        const char *node, *reply;
        int status;
    } cases[] = {
        {"touchpanel_devices", "23", 0},    {"touchpanel_devices", "23 \t\n", 0},
        {"touchpanel_devices", "023\n", 0}, {"touchpanel_devices", "0x17\n", 1},
        {"guest/threshold", "50  \n", 0},   {"guest/threshold", "500\n", 1},
        {"guest/detection", "0x1f\n", 0},   {"guest/detection", "31\n", 1},
        {"guest/signature", "", 1},         {"dclick_switch", "1\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.node) + " " + c.reply);
        string error;
        // Every case starts from a fresh clone, or the reply put by the case before would count as
        // a second difference.
        ASSERT_TRUE(kivts_shared::remove_tree(copy_));
        ASSERT_TRUE(kivts_shared::copy_tree(good_, copy_, &error)) << error;
        const string before = read_file(in_copy(c.node));
        put(c.node, c.reply);
        Outcome r = run({"diff", good_, copy_});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The note about text is due only when the bytes did change and the module's reading did
        // not. A reply identical to what the file held leaves nothing to note, so `before` is read
        // ahead of the overwrite.
        if (before != c.reply && c.status == 0) {
            EXPECT_NE(r.out.find("(the module reads the same)"), string::npos) << r.out;
            EXPECT_NE(r.out.find("1 reply differs in text only"), string::npos) << r.out;
        }
    }
}

// A capture is a folder anyone may have edited: a link is not followed, a
// FIFO does not block, a manifest that is no manifest is refused.
TEST_F(Compare, AHostileCaptureIsReadWithoutFollowingOrWaiting) {
    ASSERT_EQ(unlink(in_copy("guest/signature").c_str()), 0);
    // The link leads to the kept capture's own signature, so following it would make the two files
    // equal. That guest/signature is named as different is the proof that the link was not
    // followed.
    ASSERT_EQ(symlink((good_ + "/sys/touchscreen/guest/signature").c_str(),
                      in_copy("guest/signature").c_str()),
              0);
    ASSERT_EQ(unlink(in_copy("guest/index").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // open would hang the run.
    ASSERT_EQ(mkfifo(in_copy("guest/index").c_str(), 0644), 0);
    Outcome r = run({"diff", good_, copy_});
    EXPECT_EQ(r.status, 1) << r.err;
    // The names come in the table's order: guest/index is first although guest/signature was
    // changed first.
    EXPECT_EQ(named_files(r.out), (std::vector<string>{"guest/index", "guest/signature"})) << r.out;

    // The folders on the way are not followed either.
    const string linked = dir_ + "/linked";
    ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((linked + "/sys").c_str(), 0755), 0);
    // Here sys is a real folder and only its last step is a link, to a tree that would compare as
    // equal. The refusal must therefore come from checking the folders on the path and not just
    // the files in them.
    ASSERT_EQ(symlink((good_ + "/sys/touchscreen").c_str(), (linked + "/sys/touchscreen").c_str()),
              0);
    Outcome l = run({"diff", good_, linked});
    EXPECT_EQ(l.status, 1);
    EXPECT_NE(l.err.find("holds no captured tree (sys/touchscreen, no link)"), string::npos)
        << l.err;

    // The JSON is cut off inside a string position and carries a raw escape sequence that clears a
    // terminal. The message has to name the manifest, and the escape byte must not come through
    // with any quoted text.
    std::ofstream(copy_ + "/manifest.json", std::ios::trunc) << "{\"files\":[{\"file\":\x1b[2J";
    Outcome m = run({"diff", good_, copy_});
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.err.find("tsctl: diff: " + copy_ + "/manifest.json: "), string::npos) << m.err;
    EXPECT_EQ(m.err.find('\x1b'), string::npos) << m.err;

    // Mistakes in the arguments give status 2, apart from the 1 that a difference or a bad capture
    // gives. A folder that does not exist belongs with the former.
    struct Usage {
        Args args;
        const char *message;
    } usages[] = {
        {{"diff", good_}, "diff compares two captures"},
        {{"diff", "-", "-"}, "give at most one -"},
        {{"diff", good_, dir_ + "/none"}, "holds no captured tree"},
        {{"diff", good_, good_, "--count", "3"}, "diff takes no --count"},
    };
    for (const Usage &u : usages) {
        Outcome e = run(u.args);
        EXPECT_EQ(e.status, 2) << e.err;
        EXPECT_NE(e.err.find(u.message), string::npos) << e.err;
    }
}

}  // namespace

namespace {

// tune: signatures of known shapes, drawn with small variations, and random ones.
class Tune : public Tsctl {
  protected:
    // A small generator of its own, so the folders are the same on every run.
    unsigned next() {
        // A linear congruential step; unsigned arithmetic wraps by definition, so the sequence is
        // the same on every platform. The low 16 bits, which repeat soonest in such a generator,
        // are dropped, leaving 0 to 32767.
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 16) & 0x7fff;
    }
    // Brings a code back into 1 to 18, as on a ring. The added 72 keeps the left side of % from
    // being negative, which in C++ would give a negative remainder. Code 0 gives 71 % 18 + 1 = 18,
    // and 19 gives 90 % 18 + 1 = 1.
    static int wrapped(int code) { return (code - 1 + 18 * 4) % 18 + 1; }
    string hex(const std::vector<int> &codes) {
        string out;
        // Two digits and the terminator fit, since codes run from 1 to 18 and print as "01" to
        // "12". A signature of 29 codes becomes 58 characters.
        char b[4];
        for (int c : codes) {
            snprintf(b, sizeof(b), "%02x", c);
            out += b;
        }
        return out;
    }
    // The shape, with `changes` codes turned one or two steps either way.
    string varied(const std::vector<int> &shape, int changes) {
        std::vector<int> codes = shape;
        for (int i = 0; i < changes; i++) {
            // The position is drawn before the step, and positions may repeat, so `changes` is an
            // upper bound on the codes that end up different. Two turns at one position can add up
            // or cancel out.
            const int at = static_cast<int>(next() % 29);
            const int by[] = {-2, -1, 1, 2};
            codes[at] = wrapped(codes[at] + by[next() % 4]);
        }
        return hex(codes);
    }
    string random_signature() {
        std::vector<int> codes;
        for (int i = 0; i < 29; i++) {
            // next() % 18 is 0 to 17, so the 1 added puts every code in the range that wrapped()
            // keeps.
            codes.push_back(static_cast<int>(next() % 18) + 1);
        }
        return hex(codes);
    }
    void folder(const string &root, const string &name, const std::vector<string> &signatures) {
        // mkdir -p makes the root along with the first folder. The path goes through the shell in
        // single quotes, so neither root nor name may contain one.
        ASSERT_EQ(system(("mkdir -p '" + root + "/" + name + "'").c_str()), 0);
        for (size_t i = 0; i < signatures.size(); i++) {
            // Files are s0, s1 and so on; the test that rebuilds the signatures in one flat folder
            // depends on these names.
            std::ofstream(root + "/" + name + "/s" + std::to_string(i)) << signatures[i] << "\n";
        }
    }
    // Lines, turns and circles, `n` of each.
    string known_shapes(int n) {
        const string root = dir_ + "/shapes";
        // All three shapes have 29 codes, the length varied() draws positions for. The line is 1
        // throughout; the turn keeps 1 for its first 15 codes and has 6 for the other 14.
        std::vector<int> line(29, 1), turn(29, 1), circle;
        for (int i = 15; i < 29; i++) {
            turn[i] = 6;
        }
        for (int i = 0; i < 29; i++) {
            // One step further with each code: 1 to 18, then round again from 1 to 11 for the last
            // eleven.
            circle.push_back(wrapped(i + 1));
        }
        const std::pair<const char *, const std::vector<int> *> shapes[] = {
            {"line", &line}, {"turn", &turn}, {"circle", &circle}};
        for (const auto &[name, shape] : shapes) {
            std::vector<string> sigs;
            for (int i = 0; i < n; i++) {
                // Six turns at most among 29 codes leave at least 23 as in the shape. The
                // signatures are drawn shape after shape from one sequence, so changing the order
                // of the shapes or `n` changes the data of the later ones.
                sigs.push_back(varied(*shape, 6));
            }
            folder(root, name, sigs);
        }
        return root;
    }
    // Googletest makes a new fixture for each test, so each starts from this seed whatever ran
    // before. Another value draws other signatures, and the tests that expect shapes to separate,
    // or random data not to, depend on the drawing.
    unsigned seed_ = 2026;
};

// Collects the unsigned digits after every "key": in the text, in order. A null or negative value
// is not matched and leaves no gap, so callers check the size or compare the whole list. The key
// goes into the pattern as it is and must hold no regex characters.
std::vector<long> numbers_of(const string &json, const string &key) {
    std::vector<long> out;
    const std::regex pattern("\"" + key + "\":(\\d+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        out.push_back(stol((*it)[1].str()));
    }
    return out;
}

// Known shapes separate: the rates are those of the module's own scores of
// every pair (as match --matrix gives them), and the score recommended
// accepts no impostor and rejects no genuine pair.
TEST_F(Tune, KnownShapesSeparateAtTheScoreRecommended) {
    const string root = known_shapes(6);
    Outcome r = run({"tune", root, "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Pairs are counted in both directions: 3 folders x 6 x 5 = 90 genuine, and 18 signatures x 12
    // from other folders = 216 impostor.
    EXPECT_NE(r.out.find("\"genuine_pairs\":90,\"impostor_pairs\":216"), string::npos) << r.out;
    EXPECT_NE(r.out.find("\"too_few\":null"), string::npos);
    EXPECT_NE(r.out.find("\"separates\":true"), string::npos);

    // The same signatures in one folder: match --matrix scores every pair.
    const string flat = dir_ + "/flat";
    ASSERT_EQ(mkdir(flat.c_str(), 0755), 0);
    // The shapes are named in alphabetical order and numbered by one digit, so sorting by name
    // gives three blocks of six. The test below reads the matrix in such blocks.
    for (const char *shape : {"circle", "line", "turn"}) {
        for (int i = 0; i < 6; i++) {
            const string name = "/" + string(shape) + "/s" + std::to_string(i);
            std::ofstream(flat + "/" + shape + std::to_string(i)) << read_file(root + name);
        }
    }
    Outcome m = run({"match", "--matrix", flat, "--json"});
    ASSERT_EQ(m.status, 0) << m.err;
    // Cutting the text here keeps digits that come before the scores from being taken as scores.
    const string cells = m.out.substr(m.out.find("\"scores\""));
    std::vector<int> scores;
    const std::regex number("\\d+");
    for (auto it = std::sregex_iterator(cells.begin(), cells.end(), number);
         it != std::sregex_iterator(); ++it) {
        scores.push_back(stoi(it->str()));
    }
    // The matrix is full: 18 rows of 18, with both directions of a pair and the diagonal.
    ASSERT_EQ(scores.size(), 18u * 18u);
    // One counter for each threshold from 0 to 100, hence 101.
    std::vector<long> accepted(101, 0), rejected(101, 0);
    int lowest_genuine = 100, highest_impostor = 0;
    for (int i = 0; i < 18; i++) {
        for (int j = 0; j < 18; j++) {
            const int s = scores[static_cast<size_t>(i * 18 + j)];
            // The diagonal scores a signature against itself, which is no pair; counting it would
            // add 18 to the 90 genuine ones.
            if (i == j) {
                continue;
            }
            // Integer division gives the block: 6 and 11 are both in block 1 and so genuine, while
            // 5 and 6 fall in blocks 0 and 1 and are impostors.
            const bool genuine = i / 6 == j / 6;
            (genuine ? lowest_genuine : highest_impostor) =
                genuine ? std::min(lowest_genuine, s) : std::max(highest_impostor, s);
            // A pair is accepted when its score is at least the threshold. A genuine score of 80
            // thus counts as rejected at 81 to 100, and an impostor score of 30 as accepted at 0
            // to 30.
            for (int t = 0; t <= 100; t++) {
                (genuine ? rejected : accepted)[static_cast<size_t>(t)] += genuine ? s < t : s >= t;
            }
        }
    }
    EXPECT_EQ(numbers_of(r.out, "impostors_accepted"), accepted);
    EXPECT_EQ(numbers_of(r.out, "genuine_rejected"), rejected);
    // The checks after this one presume a gap between the two groups; without it no threshold
    // could satisfy both bounds.
    ASSERT_LT(highest_impostor, lowest_genuine) << "the shapes do not separate";
    const std::vector<long> recommended = numbers_of(r.out, "equal_error");
    ASSERT_EQ(recommended.size(), 1u) << r.out;
    // The bounds differ because a score equal to the threshold is accepted: the recommendation
    // must lie above the best impostor, but may equal the lowest genuine score.
    EXPECT_GT(recommended[0], highest_impostor);
    EXPECT_LE(recommended[0], lowest_genuine);
    EXPECT_EQ(numbers_of(r.out, "no_impostor"), std::vector<long>{highest_impostor + 1});

    // The same data without --json must give the same two numbers, so the text and the JSON cannot
    // drift apart.
    Outcome text = run({"tune", root});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("recommended: " + std::to_string(recommended[0]) + ", the middle of"),
              string::npos)
        << text.out;
    EXPECT_NE(text.out.find("lowest score accepting no impostor: " +
                            std::to_string(highest_impostor + 1)),
              string::npos);
}

// Every signature is drawn independently of its folder, so genuine pairs have no reason to score
// higher than impostor pairs. Six in each of three folders is enough data, which makes the verdict
// one about separation and not about too few samples.
TEST_F(Tune, RandomSignaturesDoNotSeparate) {
    const string root = dir_ + "/random";
    for (const char *person : {"anna", "ben", "chen"}) {
        std::vector<string> sigs;
        for (int i = 0; i < 6; i++) {
            sigs.push_back(random_signature());
        }
        folder(root, person, sigs);
    }
    Outcome r = run({"tune", root});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("the data does not separate"), string::npos) << r.out;
    EXPECT_EQ(r.out.find("recommended:"), string::npos) << r.out;
}

// The data is random and would not separate either, so the absence of that verdict shows that the
// shortage is reported in its place. The two cases cover the two shortages: a single folder gives
// no impostor pairs at all, and f1 with 4 signatures is one under the minimum.
TEST_F(Tune, TooFewSamplesAreSaidNotRecommendedOn) {
    struct Case {
        std::vector<int> per_folder;
        const char *said;
    } cases[] = {
        {{8}, "too few samples to recommend a score: one folder: no impostor pairs to score"},
        {{6, 4, 6},
         "too few samples to recommend a score: folder f1 holds 4 signatures, under "
         "the 5 a folder needs"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new root for each case, since folder() adds to what is there and f0 of the second case
        // would otherwise keep files of the first.
        const string root = dir_ + "/few" + std::to_string(n++);
        for (size_t f = 0; f < c.per_folder.size(); f++) {
            std::vector<string> sigs;
            for (int i = 0; i < c.per_folder[f]; i++) {
                sigs.push_back(random_signature());
            }
            folder(root, "f" + std::to_string(f), sigs);
        }
        Outcome r = run({"tune", root});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.said), string::npos) << r.out;
        // Searched for without a colon, which is stricter than in the random test; the expected
        // message says "recommend a score" and does not contain this word.
        EXPECT_EQ(r.out.find("recommended"), string::npos) << r.out;
        EXPECT_EQ(r.out.find("does not separate"), string::npos) << r.out;
    }
}

// The SVG is well-formed; drawn again, it replaces the file it drew (what
// else a name may hold is the hostile tests' table of output files).
TEST_F(Tune, TheDrawingIsAWellFormedFileDrawnAgainInPlace) {
    const string root = known_shapes(5);
    const string svg = dir_ + "/tune.svg";
    Outcome r = run({"tune", root, "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    // xmllint parses the file and prints nothing; its exit status is 0 only when the file parses.
    // The host needs it installed, or this check fails.
    EXPECT_EQ(system(("xmllint --noout '" + svg + "'").c_str()), 0);
    const string drawn = read_file(svg);
    EXPECT_NE(drawn.find("<polyline"), string::npos);
    EXPECT_NE(drawn.find("equal error: "), string::npos);
    // The file is filled with other text first, so finding the drawing again proves that the
    // second run wrote it. The comparison also requires that the drawing holds nothing that varies
    // from run to run.
    std::ofstream(svg, std::ios::trunc) << "older";
    Outcome again = run({"tune", root, "--svg", svg});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(svg), drawn);
}

// The folder is anyone's: links are not followed, a FIFO does not block,
// a file too large for a signature is refused, names reach the terminal
// escaped.
TEST_F(Tune, AHostileFolderIsReadWithoutFollowingOrWaiting) {
    const string root = known_shapes(5);
    // Followed, this link would bring in a fourth folder of five signatures, and the one below
    // would give turn a sixth.
    ASSERT_EQ(symlink((root + "/line").c_str(), (root + "/linked").c_str()), 0);
    ASSERT_EQ(symlink((root + "/line/s0").c_str(), (root + "/turn/linked").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/circle/fifo").c_str(), 0644), 0);
    Outcome r = run({"tune", root, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // These are the counts for the real files alone: 3 x 5 x 4 = 60 and 15 x 10 = 150. Links and
    // FIFOs are left out with a word on stderr, and the status stays 0.
    EXPECT_NE(r.out.find("\"genuine_pairs\":60,\"impostor_pairs\":150"), string::npos) << r.out;
    EXPECT_NE(r.err.find(root + "/linked is no folder: left out"), string::npos) << r.err;
    EXPECT_NE(r.err.find(root + "/turn/linked is no regular file"), string::npos) << r.err;
    EXPECT_NE(r.err.find(root + "/circle/fifo is no regular file"), string::npos) << r.err;

    // 5000 characters against the 58 of a real signature. Unlike a link, a regular file that
    // cannot be a signature ends the run with status 2.
    std::ofstream(root + "/line/big") << string(5000, '1');
    // The name is a terminal sequence that sets the window title, and the content "zz" is no
    // hexadecimal, so the tool has to complain and in doing so print the name. The oversized file
    // is removed before this one's message is checked.
    std::ofstream(root + "/turn/\x1b]0;x\x07") << "zz";
    Outcome big = run({"tune", root});
    EXPECT_EQ(big.status, 2);
    EXPECT_NE(big.err.find("line/big: larger than a signature's text"), string::npos) << big.err;
    ASSERT_EQ(unlink((root + "/line/big").c_str()), 0);
    Outcome named = run({"tune", root});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("turn/\\x1b]0;x\\x07: "), string::npos) << named.err;
    EXPECT_EQ(named.err.find('\x1b'), string::npos);

    // A link given as the root is refused outright, whereas a link among its folders was only left
    // out.
    ASSERT_EQ(symlink(root.c_str(), (dir_ + "/root-link").c_str()), 0);
    Outcome link = run({"tune", dir_ + "/root-link"});
    EXPECT_EQ(link.status, 2);
    EXPECT_NE(link.err.find("a link, not followed"), string::npos) << link.err;
}

}  // namespace

namespace {

// record: a simulated panel's gesture recorded as one folder.
class Record : public Tsctl {
  protected:
    void SetUp() override {
        // Tested before the base set-up: the skip returns from this function, so nothing is
        // prepared for a test that will not run.
        if (!simulated_input_readable()) {
            GTEST_SKIP() << "the host's umockdev-run writes 64-bit input events";
        }
        Tsctl::SetUp();
    }
    // The lines of a file.
    static std::vector<string> lines_of(const string &path) {
        std::vector<string> out;
        std::istringstream in(read_file(path));
        // A newline at the end of the file does not produce an empty last line, so the number of
        // strings is the number of lines.
        for (string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    // Whether the folder holds a whole record.
    static bool complete(const string &dir) {
        for (const char *part : {"/manifest.json", "/events", "/readers.jsonl", "/replies.jsonl",
                                 "/start/manifest.json", "/end/manifest.json",
                                 "/start/sys/touchscreen", "/end/sys/touchscreen"}) {
            struct stat st;
            // lstat looks at the name itself, so this tells that each part exists but not that it
            // is no link. The failure is added here because the bool alone would not say which
            // part is missing.
            if (lstat((dir + part).c_str(), &st) != 0) {
                ADD_FAILURE() << dir << part << " is missing";
                return false;
            }
        }
        return read_file(dir + "/manifest.json").find("\"contents\":[") != string::npos;
    }
};

// The events with their names and values, the times left out.
std::vector<string> event_words(const std::vector<string> &lines) {
    std::vector<string> out;
    // Groups 2 to 4 are the type, code and value of an ordinary event, and group 5 is a SYN_ line,
    // which has no value. "[ 12.000000] EV_KEY KEY_WAKEUP 1" becomes "EV_KEY KEY_WAKEUP 1".
    const std::regex event(
        "^\\[ *[0-9]+\\.[0-9]{6}\\] ((EV_[A-Z]+) +([A-Z_0-9]+) +(-?[0-9]+)|"
        "(SYN_[A-Z]+))$");
    for (const string &line : lines) {
        std::smatch m;
        // A line that does not fit is dropped in silence; callers that care compare the number of
        // words with the number of lines.
        if (std::regex_match(line, m, event)) {
            out.push_back(m[5].matched ? m[5].str()
                                       : m[2].str() + " " + m[3].str() + " " + m[4].str());
        }
    }
    return out;
}

// Follows one recording through all its parts: the events, the readers' answers, the raw replies,
// the captures at both ends and the playback. The manifest's counts are compared with the files
// they describe.
TEST_F(Record, ASimulatedGestureIsRecordedWholeAndPlaysBack) {
    const string rec = dir_ + "/gesture";
    Outcome r = run({"--sim", "23", "record", rec, "--watch", "get_detection", "get_signature"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(complete(rec));
    EXPECT_NE(r.out.find("recorded "), string::npos) << r.out;
    EXPECT_EQ(names_in(dir_), (std::vector<string>{"gesture"})) << "a hidden folder was left";

    // The input events: a stroke, the touch lifted, then the wake key.
    const std::vector<string> events = event_words(lines_of(rec + "/events"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.size(), lines_of(rec + "/events").size()) << "a line that is no event";
    EXPECT_EQ(events.front(), "EV_ABS ABS_MT_SLOT 0");
    const auto lifted = std::find(events.begin(), events.end(), "EV_ABS ABS_MT_TRACKING_ID -1");
    const auto wake = std::find(events.begin(), events.end(), "EV_KEY KEY_WAKEUP 1");
    // If the lift is missing its iterator is the end, and this fails. A missing wake key would
    // pass here, being the end itself, so the next check is needed as well.
    EXPECT_LT(lifted, wake);
    EXPECT_NE(wake, events.end());
    const string manifest = read_file(rec + "/manifest.json");
    // The closing brace in the pattern keeps a count such as 12 from matching 120.
    EXPECT_NE(manifest.find("\"events\":" + std::to_string(events.size()) + "}"), string::npos)
        << manifest;

    // The readers' answers, in the order they came, on the monotonic clock:
    // nothing recognised first, then the recognition.
    const std::vector<string> readers = lines_of(rec + "/readers.jsonl");
    // Two readers with two answers each: entries 0 and 2 are get_detection's, 0 at first and 31
    // after the gesture. The ASSERT guards the indexing below.
    ASSERT_EQ(readers.size(), 4u) << read_file(rec + "/readers.jsonl");
    EXPECT_NE(readers[0].find("\"field\":\"get_detection\",\"result\":0,"), string::npos);
    EXPECT_NE(readers[2].find("\"field\":\"get_detection\",\"result\":31,"), string::npos);
    EXPECT_NE(manifest.find("\"lines\":4}"), string::npos) << manifest;
    double last = 0;
    for (const string &line : readers) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("^\\{\"time\":([0-9.]+),")));
        // Equal times are allowed, as two readers may answer at the same moment.
        EXPECT_GE(stod(m[1]), last);
        last = stod(m[1]);
    }

    // The bytes the watched files answered, each time they changed, on the
    // same clock: guest/detection's "0x00", then "0x1f".
    const std::vector<string> replies = lines_of(rec + "/replies.jsonl");
    std::vector<string> detection;
    for (const string &line : replies) {
        std::smatch m;
        // The whole line must match, which fixes the order of the keys, six decimals in the time
        // and a reply in lower-case hexadecimal.
        ASSERT_TRUE(std::regex_match(line, m,
                                     std::regex("^\\{\"time\":[0-9]+\\.[0-9]{6},\"file\":\"([a-z_/"
                                                "]+)\",\"reply\":\"([0-9a-f]*)\"\\}$")))
            << line;
        if (m[1] == "guest/detection") {
            detection.push_back(m[2]);
        }
    }
    // These are the characters in hexadecimal: 30 78 30 30 is "0x00" and 30 78 31 66 is "0x1f".
    // Exactly two entries means that the file was recorded on change and not on every read.
    EXPECT_EQ(detection, (std::vector<string>{"30783030", "30783166"}));
    EXPECT_NE(manifest.find("{\"name\":\"replies.jsonl\",\"what\":"), string::npos) << manifest;
    EXPECT_NE(manifest.find("\"lines\":" + std::to_string(replies.size()) + ",\"dropped\":0}"),
              string::npos)
        << manifest;

    // The captures around it differ by what the controller recognised.
    Outcome d = run({"diff", rec + "/start", rec + "/end"});
    EXPECT_EQ(d.status, 1);
    std::vector<string> changed;
    std::istringstream table(d.out);
    for (string line; std::getline(table, line);) {
        // Only rows whose names begin with these prefixes are collected, so a change in any other
        // attribute would not show in this list.
        if (line.rfind("guest/", 0) == 0 || line.rfind("touchpanel", 0) == 0) {
            changed.push_back(line.substr(0, line.find(' ')));
        }
    }
    EXPECT_EQ(changed, (std::vector<string>{"guest/score", "guest/index", "guest/signature",
                                            "guest/detection"}))
        << d.out;

    // Its events play back as the same events.
    Outcome played = run({"--sim", "23", "events", "--play", rec + "/events"});
    ASSERT_EQ(played.status, 0) << played.err;
    std::vector<string> again;
    std::istringstream out(played.out);
    for (string line; std::getline(out, line);) {
        again.push_back(line);
    }
    EXPECT_EQ(event_words(again), events);
}

// Stopped by SIGINT at any moment, a record is whole and smaller, or not
// there at all; nothing hidden is left beside it.
TEST_F(Record, ASigintLeavesAWholeRecordOrNothing) {
    // The delays aim at different stages: the signal may come while the tool is still starting,
    // during the recording or after it has finished. Which stage it meets depends on the host, so
    // the checks below accept each outcome.
    for (int wait_ms : {0, 200, 700}) {
        SCOPED_TRACE(wait_ms);
        const string rec = dir_ + "/stopped";
        const pid_t pid = start({"--sim", "23", "record", rec, "--watch", "get_detection"});
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(wait_ms) * 1000);
        kill(pid, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Done before the signal came, or ended by it.
        EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 130))
            << status;
        // The listing is of the parent folder, so a temporary folder left beside the record would
        // show as an extra name.
        const std::vector<string> left = names_in(dir_);
        if (!left.empty()) {
            EXPECT_EQ(left, std::vector<string>{"stopped"});
            EXPECT_TRUE(complete(rec));
            // And one that replays, as far as it goes.
            Outcome replayed = run({"--replay", rec, "events", "--watch", "get_detection"});
            EXPECT_EQ(replayed.status, 0) << replayed.err;
        }
        // The next round uses the same name, and record refuses a folder that exists. This also
        // runs when nothing was left, so remove_tree has to succeed on a path that is not there.
        ASSERT_TRUE(kivts_shared::remove_tree(rec));
    }
}

// The events of `events --json` and the readers' lines, each as the words
// a record's files give them, the times and how a change was seen left out.
struct Timeline {
    std::vector<string> events, readers;
};
Timeline json_timeline(const string &out) {
    Timeline t;
    std::istringstream in(out);
    for (string line; std::getline(in, line);) {
        // With exceptions off, a bad line comes back as a discarded value, so it is reported by
        // its text and the remaining lines are still read.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            ADD_FAILURE() << "not JSON: " << line;
            continue;
        }
        j.erase("time");
        if (j.contains("type")) {
            const string type = j["type"], code = j["code"];
            // A synchronisation event is reduced to its code, as event_words does with SYN_ lines,
            // so the two lists can be compared string by string.
            t.events.push_back(type == "EV_SYN" ? code
                                                : type + " " + code + " " +
                                                      std::to_string(j["value"].get<int>()));
        } else {
            j.erase("seen");
            // dump() writes the keys in sorted order, so the text does not depend on the order in
            // which the tool wrote them.
            t.readers.push_back(j.dump());
        }
    }
    return t;
}

// A simulated gesture's record replayed whole: the same events, and the
// watched readers' answers changing the same way in the same order. Their
// times are this machine's and not compared (README says how close they
// come).
TEST_F(Record, ARecordReplaysAsTheSameTimeline) {
    const string rec = dir_ + "/gesture";
    // Used for both runs, so the recording and the replay watch the same readers in the same
    // order. The list goes last because --watch takes the names that follow it.
    const Args watch = {"--watch", "get_detection", "get_signature"};
    Args record = {"--sim", "23", "record", rec};
    record.insert(record.end(), watch.begin(), watch.end());
    Outcome r = run(record);
    ASSERT_EQ(r.status, 0) << r.err;
    Args replay = {"--replay", rec, "events", "--json"};
    replay.insert(replay.end(), watch.begin(), watch.end());
    Outcome played = run(replay);
    ASSERT_EQ(played.status, 0) << played.err;
    const Timeline again = json_timeline(played.out);

    const std::vector<string> events = event_words(lines_of(rec + "/events"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(again.events, events);
    std::vector<string> readers;
    for (const string &line : lines_of(rec + "/readers.jsonl")) {
        // The recorded lines go through the same steps as in json_timeline; if one side dropped
        // another key, equal answers would look different.
        nlohmann::json j = nlohmann::json::parse(line);
        j.erase("time");
        j.erase("seen");
        readers.push_back(j.dump());
    }
    ASSERT_EQ(readers.size(), 4u);
    EXPECT_EQ(again.readers, readers);
    // The files changed while the events played, not only at the start.
    EXPECT_NE(again.readers[2].find("\"result\":31"), string::npos) << played.out;

    // Another verb serves the record's start capture as it was.
    Outcome status = run({"--replay", rec, "get_detection"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "0\n");
}

// A record from another machine is refused, with the file and line that
// make it unplayable, never played in part and never a crash.
TEST_F(Record, AHostileRecordIsRefusedByItsLine) {
    const string good = dir_ + "/good";
    Outcome r = run({"--sim", "23", "record", good, "--watch", "get_detection"});
    ASSERT_EQ(r.status, 0) << r.err;
    const string copy = dir_ + "/copy";
    const std::vector<string> replies = lines_of(good + "/replies.jsonl");
    ASSERT_GE(replies.size(), 2u);
    // Unlinking first means that the name must already exist, so a misspelt part fails instead of
    // adding a stray file that the replay would ignore.
    const auto put = [&](const string &name, const string &content) {
        const string path = copy + "/" + name;
        ASSERT_EQ(unlink(path.c_str()), 0) << path;
        std::ofstream(path, std::ios::binary) << content;
    };
    const auto line = [](const string &time, const string &file, const string &reply) {
        return "{\"time\":" + time + ",\"file\":\"" + file + "\",\"reply\":\"" + reply + "\"}\n";
    };
    // A time within the record.
    const string within = nlohmann::json::parse(replies[1])["time"].dump();
    // Each case makes one change to a fresh copy and names the words that must appear on stderr.
    // For the over-long line, 9000 digits exceed the 8192 that a reply of 4096 bytes takes.
    struct Case {
        const char *what;
        std::function<void()> change;
        const char *said;
    } cases[] = {
        {"a link for its replies",
         [&] {
             unlink((copy + "/replies.jsonl").c_str());
             // The links lead to the good record's own parts, which would play if followed, so
             // only the link itself can be the reason for the refusal.
             symlink((good + "/replies.jsonl").c_str(), (copy + "/replies.jsonl").c_str());
         },
         "replies.jsonl: "},
        {"a link for its events",
         [&] {
             unlink((copy + "/events").c_str());
             symlink((good + "/events").c_str(), (copy + "/events").c_str());
         },
         "/events: "},
        {"a link for its start capture",
         [&] {
             kivts_shared::remove_tree(copy + "/start");
             symlink((good + "/start").c_str(), (copy + "/start").c_str());
         },
         "/start: not a folder (a link is not followed)"},
        {"replies past the bound",
         [&] {
             const string path = copy + "/replies.jsonl";
             // 32 << 20 is 33554432, so the file is one byte over 32 MiB. truncate extends it with
             // zeros without the test having to write them.
             ASSERT_EQ(truncate(path.c_str(), (32 << 20) + 1), 0);
         },
         "replies.jsonl: "},
        {"a line past the bound",
         [&] { put("replies.jsonl", line(within, "guest/detection", string(9000, '3'))); },
         "replies.jsonl line 1: longer than"},
        {"times out of order", [&] { put("replies.jsonl", replies[1] + "\n" + replies[0] + "\n"); },
         "replies.jsonl line 2: out of order"},
        {"a negative time", [&] { put("replies.jsonl", line("-1.5", "guest/detection", "30")); },
         "replies.jsonl line 1: the time is not a number of seconds"},
        {"a time outside the record",
         [&] { put("replies.jsonl", line("1.0", "guest/detection", "30")); },
         "replies.jsonl line 1: the time is outside the record's start and end"},
        {"an unknown attribute",
         [&] { put("replies.jsonl", replies[0] + "\n" + line(within, "guest/\\u001b[2J", "30")); },
         "replies.jsonl line 2: no attribute file the module knows is named guest/\\x1b[2J"},
        {"bytes that are no hexadecimal",
         [&] { put("replies.jsonl", line(within, "guest/detection", "3z")); },
         "replies.jsonl line 1: the reply is not up to 4096 bytes in hexadecimal"},
        {"a line that is no object", [&] { put("replies.jsonl", "[1,2,3]\n"); },
         "replies.jsonl line 1: not {\"time\""},
        {"a change an hour after the events",
         [&] {
             nlohmann::json m = nlohmann::json::parse(read_file(good + "/manifest.json"));
             // The time is turned to text once, and both "ended" and the reply's time come from
             // that text. The change is then inside the record to the last digit, and only its
             // distance of 3600 s, over the 600 s allowed, can have it refused.
             const string later = std::to_string(m["started"].get<double>() + 3600);
             m["ended"] = std::stod(later);
             put("manifest.json", m.dump());
             put("replies.jsonl", replies[0] + "\n" + line(later, "guest/detection", "30"));
         },
         "replies.jsonl line 2: more than 600 s from the record's first event or change"},
        {"a manifest of no record",
         [&] { put("manifest.json", "{\"record\":2,\"started\":1,\"ended\":2}"); },
         "manifest.json: not the manifest of a record"},
        {"an event line that does not read", [&] { put("events", "[  1.000000] EV_KEY\n"); },
         "/events: line 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        string error;
        ASSERT_TRUE(kivts_shared::copy_tree(good, copy, &error)) << error;
        c.change();
        // Bounded: a record played for as long as it says fails, never hangs.
        Outcome o = run({"--replay", copy, "events", "--watch", "get_detection"}, "", {},
                        RunAs{false, "", 60});
        // Status 3 sets an unplayable record apart from the 2 of wrong arguments. Empty output
        // shows that the refusal came before the first event was played.
        EXPECT_EQ(o.status, 3) << o.err;
        EXPECT_NE(o.err.find(c.said), string::npos) << o.err;
        EXPECT_EQ(o.err.find('\x1b'), string::npos) << "an escape reached the terminal";
        EXPECT_EQ(o.out, "");
        ASSERT_TRUE(kivts_shared::remove_tree(copy));
    }
}

// Each of these must fail with status 2 before a folder is made. Several cases name the same
// dir_/new, so one that made it would change what the next one meets; the checks at the end find
// that too.
TEST_F(Record, RefusesWhatItCannotMakeSafely) {
    const string there = dir_ + "/there";
    ASSERT_EQ(mkdir(there.c_str(), 0755), 0);
    // The link's target does not exist, so a check that follows links would take the name as free
    // and the record could be made at the far end.
    ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/link").c_str()), 0);
    struct Case {
        Args args;
        const char *said;
    } cases[] = {
        {{"--sim", "23", "record", there}, "exists (record makes its folder itself)"},
        {{"--sim", "23", "record", dir_ + "/link"}, "exists (record makes its folder itself)"},
        {{"--sim", "23", "record"}, "record makes one folder"},
        {{"--sim", "23", "record", dir_ + "/new", "--duration", "0"}, "--duration: "},
        {{"--sim", "23", "record", dir_ + "/new", "get_attn"}, "then --watch's readers"},
        {{"--replay", there, "record", dir_ + "/new"}, ""},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), string::npos) << r.err;
    }
    struct stat st;
    // lstat has to fail on both names: nothing may have been made at the link's target, nor at the
    // path the refused runs were given.
    EXPECT_NE(lstat((dir_ + "/elsewhere").c_str(), &st), 0) << "made through the link";
    EXPECT_NE(lstat((dir_ + "/new").c_str(), &st), 0);
}

}  // namespace
