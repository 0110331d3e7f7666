// SPDX-License-Identifier: Apache-2.0
// The signature match score: the shipped functions against the literal
// algorithm, the worked examples, the log lines, and the refused inputs.
#include <limits.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "match/match.h"
#include "shared/match_reference.h"
#include "tests/harness.h"

namespace kivts_test {
namespace {

using Signature = std::vector<uint8_t>;

Signature repeat(uint8_t code, size_t count) {
    return Signature(count, code);
}

Signature concat(Signature a, const Signature &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MatchCase {
    const char *name;
    Signature first, second;
    int stage1, stage2, stage3, score;
};

class MatchScore : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        replace_cost_ = function<int (*)(uint8_t, uint8_t)>("ReplaceCost");
        get_score_ = function<int (*)(const uint8_t *, const uint8_t *, int)>("GetScore");
        match_ = function<int (*)(const uint8_t *, const uint8_t *, const void *, const void *)>(
            "synaptics_touchscreen_user_define_gesture_GetMatchScore");
    }

    int match(const Signature &a, const Signature &b) {
        return match_(a.data(), b.data(), nullptr, nullptr);
    }

    // The score, and the four log lines in their order.
    void expect_match(const MatchCase &c) {
        EXPECT_EQ(match(c.first, c.second), c.score) << c.name;
        EXPECT_EQ(take_logs(), errors("syna-gesture",
                                      {"Score after 1st stage: " + std::to_string(c.stage1) + "\n",
                                       "Score after 2nd stage: " + std::to_string(c.stage2) + "\n",
                                       "Score after 3rd stage: " + std::to_string(c.stage3) + "\n",
                                       "Final Score: " + std::to_string(c.score) + "\n"}))
            << c.name;
    }

    int (*replace_cost_)(uint8_t, uint8_t) = nullptr;
    int (*get_score_)(const uint8_t *, const uint8_t *, int) = nullptr;
    int (*match_)(const uint8_t *, const uint8_t *, const void *, const void *) = nullptr;
};

// Silences the log for bulk comparisons without formatting any line.
class QuietLog {
  public:
    QuietLog() : saved_(__android_log_set_minimum_priority(ANDROID_LOG_SILENT)) {}
    ~QuietLog() { __android_log_set_minimum_priority(saved_); }

  private:
    int32_t saved_;
};

TEST_F(MatchScore, ReplaceCostAgreesForEveryPair) {
    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++) {
            ASSERT_EQ(replace_cost_(a, b), reference::ReplaceCost(a, b)) << a << ", " << b;
        }
    }
}

// Rounds of a randomised comparison: a tenth under emulation, where a cross
// build's tests run some fifty times slower; every kind of input stays.
int rounds(int native) {
    return getenv("KIVTS_UNDER_EMULATION") != nullptr ? native / 10 : native;
}

// Bytes where the rules change: padding, both ends of the circle, the 48
// rule and its threshold, and the extremes.
constexpr uint8_t kEdgeBytes[] = {0, 1, 18, 47, 48, 49, 58, 255};

// Half the bytes uniform in [low, high], half from the edge bytes in range.
uint8_t mixed_byte(std::mt19937 &rng, int low, int high) {
    if (rng() % 2) {
        return static_cast<uint8_t>(low + rng() % (high - low + 1));
    }
    uint8_t b;
    do {
        b = kEdgeBytes[rng() % sizeof(kEdgeBytes)];
    } while (b < low || b > high);
    return b;
}

TEST_F(MatchScore, GetScoreAgreesOnRandomStrings) {
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<int> byte(0, 255), length(1, 29);
    uint8_t a[29], b[29];
    for (int round = 0; round < rounds(100000); round++) {
        const bool edges = round % 4 >= 2;
        for (int i = 0; i < 29; i++) {
            a[i] = edges ? mixed_byte(rng, 0, 255) : byte(rng);
            b[i] = edges ? mixed_byte(rng, 0, 255) : byte(rng);
        }
        int n = 1 + round % 29;
        if (round % 2) {
            n = length(rng);
        }
        // Whole signatures of codes and padding, which take their own lanes.
        if (round % 8 == 1) {
            for (int i = 0; i < 29; i++) {
                a[i] = mixed_byte(rng, 0, 18);
                b[i] = mixed_byte(rng, 0, 18);
            }
            n = 29;
        }
        ASSERT_EQ(get_score_(a, b, n), reference::GetScore(a, b, n)) << "round " << round;
    }
    EXPECT_TRUE(take_logs().empty());
}

// The log lines of the literal algorithm, except that a zero byte of the
// first signature stays zero in the down-turned copy; `score` is its result.
std::vector<std::string> literal_stages(const Signature &a, const Signature &b, int *score) {
    int stage[3];
    reference::StagesKeepingPadding(a.data(), b.data(), stage);
    *score = reference::FinalScore(stage[0], stage[1], stage[2]);
    return {"Score after 1st stage: " + std::to_string(stage[0]) + "\n",
            "Score after 2nd stage: " + std::to_string(stage[1]) + "\n",
            "Score after 3rd stage: " + std::to_string(stage[2]) + "\n",
            "Final Score: " + std::to_string(*score) + "\n"};
}

// Every stage is compared through its log line, not only the final score,
// which hides any stage that is not the best of the three.
TEST_F(MatchScore, MatchScoreAgreesOnRandomSignatures) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> code(1, 18), padded(0, 18);
    Signature a(29), b(29);
    for (int round = 0; round < rounds(100000); round++) {
        // Direction codes only, checked against the literal algorithm itself;
        // then padding in either signature and the circle's ends.
        const int kind = round % 4;
        for (int i = 0; i < 29; i++) {
            a[i] = kind == 0   ? code(rng)
                   : kind == 1 ? mixed_byte(rng, 1, 18)
                               : mixed_byte(rng, 0, 18);
            b[i] = kind == 0 ? code(rng) : mixed_byte(rng, 0, 18);
        }
        // Similar pairs too, so the whole 0 to 100 range is covered.
        if (round % 5 == 0) {
            b = a;
            b[code(rng) % 29] = static_cast<uint8_t>(padded(rng));
        }
        const int score = match(a, b);
        const std::vector<LogLine> lines = take_logs();
        if (kind < 2) {
            ASSERT_EQ(score, reference::MatchScore(a.data(), b.data())) << "round " << round;
            ASSERT_EQ(lines, take_logs()) << "round " << round;
        } else {
            int literal = -1;
            ASSERT_EQ(lines, errors("syna-gesture", literal_stages(a, b, &literal)))
                << "round " << round;
            ASSERT_EQ(score, literal) << "round " << round;
        }
    }
}

TEST_F(MatchScore, WorkedExamples) {
    struct {
        uint8_t a, b;
        int cost;
    } costs[] = {{7, 7, 0},   {1, 10, 9},   {1, 11, 10},  {1, 12, 7},    {1, 18, 1},
                 {18, 1, 1},  {48, 58, 10}, {48, 59, 9},  {66, 48, 2},   {48, 48, 0},
                 {48, 68, 0}, {48, 5, -43}, {5, 48, -43}, {255, 0, -237}};
    for (auto &c : costs) {
        EXPECT_EQ(replace_cost_(c.a, c.b), c.cost) << int(c.a) << ", " << int(c.b);
    }

    // Whole signatures take their own lanes only when both hold codes and
    // padding alone.
    Signature codes(29), with48, with200;
    for (int i = 0; i < 29; i++) {
        codes[i] = static_cast<uint8_t>(1 + i % 18);
    }
    with48 = with200 = codes;
    with48[28] = 48;
    with200[0] = 200;
    struct {
        Signature first, second;
        int score;
    } scores[] = {
        {codes, with48, -127},
        {codes, with200, -1227},
        {{1}, {2}, 100},
        {{1}, {4}, 300},
        {{1}, {10}, 400},  // dropping one code from each beats replacing
        {{1, 1, 1}, {1, 1, 2}, 33},
        {{1, 2}, {1, 1}, 50},
        {{1, 5}, {5, 1}, 400},
        {{48}, {5}, -4300},  // negative costs and truncation toward zero
        {{255, 255}, {0, 0}, -23700},
    };
    for (auto &c : scores) {
        EXPECT_EQ(get_score_(c.first.data(), c.second.data(), static_cast<int>(c.first.size())),
                  c.score);
    }

    std::mt19937 rng(1);
    for (int n = 1; n <= 29; n++) {
        Signature same(29);
        for (auto &code : same) {
            code = 1 + rng() % 18;
        }
        EXPECT_EQ(get_score_(same.data(), same.data(), n), 0) << n;
    }
}

TEST_F(MatchScore, StagesFinalScoreAndLogOrder) {
    const MatchCase cases[] = {
        {"down turn takes 1 to 18", repeat(1, 29), repeat(18, 29), 100, 0, 200, 100},
        {"5 against 7", repeat(5, 29), repeat(7, 29), 200, 300, 100, 60},
        {"5 against 8", repeat(5, 29), repeat(8, 29), 300, 400, 200, 0},
        {"partial", repeat(5, 29), concat(repeat(5, 20), repeat(8, 9)), 93, 193, 131, 67},
        {"one outlier", repeat(5, 29), concat({14}, repeat(5, 28)), 13, 110, 110, 100},
        {"padding", repeat(0, 29), repeat(0, 29), 0, 0, 100, 100},
        // Wrapped to 255 by the down turn, padding would make this a perfect match.
        {"padding against codes", repeat(0, 29), repeat(9, 29), 400, 400, 400, 0},
    };
    for (const MatchCase &c : cases) {
        expect_match(c);
    }
}

// Zero bytes in the first signature stay zero in the down-turned copy and
// are otherwise scored exactly as written: stage values from the literal
// algorithm with that one change.
TEST_F(MatchScore, PaddingInTheFirstSignatureStaysPadding) {
    Signature counting(10), alternating(29);
    for (int i = 0; i < 10; i++) {
        counting[i] = static_cast<uint8_t>(1 + i);
    }
    for (int i = 0; i < 29; i++) {
        alternating[i] = i % 2;
    }
    const Signature padded_codes = concat(counting, repeat(0, 19));
    const MatchCase cases[] = {
        {"codes then padding, twice", padded_codes, padded_codes, 0, 17, 82, 100},
        {"padding then 1 against 18", concat(repeat(0, 15), repeat(1, 14)), repeat(18, 29), 48, 0,
         148, 100},
        {"alternating padding", alternating, repeat(1, 29), 51, 100, 48, 100},
        {"padding against codes", concat(repeat(5, 20), repeat(0, 9)),
         concat(repeat(5, 20), repeat(8, 9)), 137, 206, 203, 23},
    };
    for (const MatchCase &c : cases) {
        expect_match(c);
    }
}

TEST_F(MatchScore, EqualSignaturesScoreAPerfectMatch) {
    QuietLog quiet;
    std::mt19937 rng(3);
    for (int round = 0; round < 100; round++) {
        Signature s(29);
        for (auto &code : s) {
            code = 1 + rng() % 18;
        }
        EXPECT_EQ(match(s, s), 100);
    }
}

TEST_F(MatchScore, GetScoreRefusesLengthsOutsideTheCostRow) {
    // Null strings prove that nothing is read.
    for (int n : {0, -1, 30, INT_MIN, INT_MAX}) {
        EXPECT_EQ(get_score_(nullptr, nullptr, n), INT_MAX) << n;
        EXPECT_EQ(take_logs(), errors("syna-gesture", {"GetScore: length " + std::to_string(n) +
                                                       " is outside 1 to 29\n"}));
    }
}

TEST_F(MatchScore, SignaturesWithNonCodesNeverMatch) {
    // 255 against 0 would cost -237 and make any two such signatures a perfect match.
    Signature garbage = concat(repeat(5, 10), concat({255}, repeat(200, 18)));
    Signature codes = repeat(5, 29);
    Signature also_bad = concat(repeat(18, 28), {19});
    EXPECT_EQ(match(garbage, repeat(0, 29)), 0);
    EXPECT_EQ(match(codes, also_bad), 0);
    EXPECT_EQ(match(also_bad, garbage), 0);
    EXPECT_EQ(take_logs(), errors("syna-gesture",
                                  {"Signature 1 byte 10 is 255, not a direction code: no match\n",
                                   "Signature 2 byte 28 is 19, not a direction code: no match\n",
                                   "Signature 1 byte 28 is 19, not a direction code: no match\n"}));
}

TEST_F(MatchScore, ReachedThroughTheDeviceField) {
    touchscreen_device *dev = open_panel("23\n");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(table("syna_gesture_if")->get_match_score, match_);
    take_logs();
    Signature a = repeat(5, 29), b = concat(repeat(5, 20), repeat(8, 9));
    int marker = 0;
    EXPECT_EQ(dev->get_match_score(a.data(), b.data(), &marker, "ignored"), 67);
    EXPECT_EQ(take_logs().size(), 4u);
}

}  // namespace
}  // namespace kivts_test
