// SPDX-License-Identifier: Apache-2.0
// Every device field against the simulated driver's filesystem, on each
// panel: on its success path and on each fault a driver's store or show
// returns, with the module's documented result (tsctl's exit status 1 for a
// failure value of the field's family).
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/field_table.h"
#include "shared/files.h"
#include "tests/tsctl_runner.h"

namespace {

using namespace tsctl_test;
using kivts_fields::FieldCall;
using kivts_fields::kFieldCalls;
using kivts_fields::Op;

// The field's words for tsctl, with its data file where it takes one.
Args field_args(const FieldCall &c, const string &data) {
    Args args = {c.field};
    string text = c.tsctl_args;  // shell words: a quoted list is several bytes
    text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
    std::istringstream words(text);
    for (string w; words >> w;) {
        args.push_back(w == "DATA" ? data : w);
    }
    return args;
}

int errno_of(const string &name) {
    return name == "EINVAL" ? EINVAL : name == "EIO" ? EIO : name == "EBUSY" ? EBUSY : ENODEV;
}

class DriverFaults : public Tsctl {
  protected:
    void faults(const string &text) { std::ofstream(tree_ + "/faults", std::ios::trunc) << text; }
};

TEST_F(DriverFaults, EveryFieldOnEachFaultGivesItsFamilysFailure) {
    const string data = dir_ + "/data";
    std::ofstream(data) << "01234567";
    // What a driver's store or show returns; each fails the field.
    const char *const kErrnos[] = {"EINVAL", "EIO", "EBUSY", "ENODEV"};
    for (const FieldCall &c : kFieldCalls) {
        SCOPED_TRACE(c.field);
        const string panel = c.panel();
        ASSERT_NO_FATAL_FAILURE(make_tree(panel));
        const Args args = field_args(c, data);
        faults("");
        Outcome ok = sim(panel, args);
        EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
        if (c.op == Op::nothing) {
            continue;  // the match score reads no file
        }
        for (const char *e : kErrnos) {
            SCOPED_TRACE(e);
            const char *side = c.op == Op::write ? "store" : "show";
            faults(string(c.node_name()) + " " + side + " " + e + "\n");
            Outcome r = sim(panel, args);
            if (c.op == Op::length) {
                // The length is the attribute's size: no show is asked.
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_EQ(r.out, ok.out);
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            // The switches return the driver's errno, negated.
            if (c.op == Op::write && c.node->family == kivts::node_family::common) {
                EXPECT_EQ(r.out, "-" + std::to_string(errno_of(e)) + "\n");
            }
        }
    }
}

// A binary attribute served as a text one has the page's size, which the
// module returns as the gesture points' length; a show that blocks ends the
// call after 5 s with a message.
TEST_F(DriverFaults, TextGesturePointAndABlockingShow) {
    ASSERT_EQ(sim("23", {"get_touchpanel_id"}).status, 0);
    faults("guest/gesture_point text\n");
    Outcome r = sim("23", {"get_gesture_points_length"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4096\n");
    r = sim("23", {"doctor"});
    EXPECT_NE(r.out.find("get_gesture_points_length returns 4096"), string::npos) << r.out;

    faults("guest/score blocks\n");
    r = sim("23", {"get_score"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tsctl: get_score did not return within 5 s"), string::npos) << r.err;

    // A faults file that names no attribute of the panel is refused.
    faults("guest/template_data store EIO\n");
    r = sim("23", {"get_score"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("faults line 1: no attribute guest/template_data on this panel"),
              string::npos)
        << r.err;
    // Comments and empty lines count in the line the message names.
    faults("# faults for panel 23\n\nguest/score shows EIO\n");
    r = sim("23", {"get_score"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("faults line 3: not NAME store ERRNO"), string::npos) << r.err;
}

// A show that never answers ends a capture and a record at the call limit;
// the hidden folder each was building goes with it, and nothing is kept.
TEST_F(DriverFaults, ABlockingShowEndsACaptureOrARecordWithNothingKept) {
    ASSERT_NO_FATAL_FAILURE(make_tree("23"));
    faults("guest/score blocks\n");
    const string place = dir_ + "/kept";
    ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
    const Args kRuns[] = {{"capture", place + "/cap"},
                          {"record", place + "/rec", "--duration", "1"}};
    for (const Args &args : kRuns) {
        SCOPED_TRACE(args[0]);
        if (args[0] == "record" && !simulated_input_readable()) {
            continue;  // a record plays the simulated panel's input
        }
        Outcome r = sim("23", args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("guest/score did not return within 5 s"), string::npos) << r.err;
        EXPECT_EQ(names_in(place), std::vector<string>()) << args[0];
    }
}

}  // namespace
