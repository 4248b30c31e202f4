// Reference curves: their settings keys per measurement, pass/fail, and what a load keeps.
#include "ReferenceFixture.h"

namespace {

using ReferenceCurveTest = ReferenceFixture;
platform::Defaults& defaults() { return platform::Defaults::standard(); }

// The type given to initForFileType is the prefix of the settings keys, so "RTA" stores its mode
// under "RTARefCurveMode". A curve for "SPL" must therefore see none of the values saved here.
TEST_F(ReferenceCurveTest, SettingsKeysBelongToTheirMeasurement) {
    const QString low = put("low.frd", curveText(20, 20000, -3));
    {
        ReferenceCurve a;
        a.initForFileType("RTA");
        EXPECT_EQ(a.curveMode, 0);
        EXPECT_TRUE(a.refCurveLowerName.isEmpty());
        a.curveMode = 1;
        a.rangeDb = 2.5f;
        EXPECT_GT(a.loadLowerFile(low), 0);  // a successful load saves
        EXPECT_EQ(defaults().integerForKey("RTARefCurveMode"), 1);
        EXPECT_EQ(defaults().stringForKey("RTARefCurveLowerrName"), "low.frd");
        EXPECT_FLOAT_EQ(defaults().floatForKey("RTARefCurveRangeDb"), 2.5f);
    }
    ReferenceCurve b;
    b.initForFileType("SPL");
    EXPECT_EQ(b.curveMode, 0);
    EXPECT_TRUE(b.refCurveLowerName.isEmpty());
    EXPECT_EQ(b.lowerPointsApplied, 0);

    // The stored name brings the curve back.
    ReferenceCurve again;
    // Just the file name was stored. The path is built again from the reference folder and the
    // points are read from the file anew.
    again.initForFileType("RTA");
    EXPECT_EQ(again.curveMode, 1);
    EXPECT_EQ(again.refCurveLowerPath, low);
    EXPECT_GT(again.lowerPointsApplied, 0);
    EXPECT_NEAR(again.lowerDbForIndex(binNear(1000)), -3.0, 1e-6);

    // No upper file: its key goes and the count is 0.
    const QString up = put("up.frd", curveText(20, 20000, 3));
    ASSERT_GT(again.loadUpperFile(up), 0);
    EXPECT_EQ(defaults().stringForKey("RTARefCurveUpperName"), "up.frd");
    EXPECT_EQ(again.loadUpperFile(QString()), 0);
    EXPECT_FALSE(defaults().hasStoredValue("RTARefCurveUpperName"));
    EXPECT_EQ(again.upperPointsApplied, 0);
    EXPECT_TRUE(again.refCurveUpperPath.isEmpty());
}

TEST_F(ReferenceCurveTest, StoredNamesThatAreNotPlainFileNamesAreNotRead) {
    put("x.frd", curveText(20, 20000, 1));
    // A readable curve one level above the reference folder. With it there, "../x.frd" would load
    // points if it were followed, so a count of 0 shows that the name was refused and not merely
    // that the file was absent.
    writeFile(data.documents() + "/public/x.frd", curveText(20, 20000, 1));
    for (const char* name : {"../x.frd", "sub/x.frd", "..", "."}) {
        defaults().setString("SPLRefCurveUpperName", name);
        ReferenceCurve c;
        c.initForFileType("SPL");
        EXPECT_EQ(c.upperPointsApplied, 0) << name;
        EXPECT_TRUE(ReferenceCurve::refPathForFile(name).isNull()) << name;
    }
    EXPECT_EQ(ReferenceCurve::refPathForFile("x.frd"), folder() + "/x.frd");
}

TEST_F(ReferenceCurveTest, PassFailMode) {
    struct Case {
        bool passFail;
        int mode;
        float range;
        bool expected;
    };
    // The switch must be on. Mode 0 also needs a tolerance: 0.05 is too small and 0.1 is enough.
    // Mode 1 ignores the tolerance, so even 0 passes. Modes 2 and 3 have no pass/fail.
    for (const Case& c : {Case{true, 0, 0.05f, false}, Case{true, 0, 0.1f, true}, Case{true, 1, 0.0f, true},
                          Case{true, 1, 6.0f, true}, Case{true, 2, 3.0f, false}, Case{true, 3, 3.0f, false},
                          Case{false, 0, 3.0f, false}, Case{false, 1, 3.0f, false}}) {
        ReferenceCurve r;
        r.passFail = c.passFail;
        r.curveMode = c.mode;
        r.rangeDb = c.range;
        EXPECT_EQ(r.passFailMode(), c.expected) << c.passFail << " " << c.mode << " " << c.range;
    }
}

TEST_F(ReferenceCurveTest, PartialBandAndFilesWithoutPoints) {
    ReferenceCurve r;
    // The grid is there before any load.
    EXPECT_NEAR(r.upperFreqForIndex(0), 6.8874316, 1e-4);
    // The grid has 48 points per octave. Index 48 is one octave up, at twice the first frequency,
    // and index 575 lies near 27.8 kHz, hence the wider tolerance.
    EXPECT_NEAR(r.upperFreqForIndex(575), 6.8874316 * std::pow(2.0, 575.0 / 48.0), 5.0);
    EXPECT_NEAR(r.lowerFreqForIndex(48), 2 * 6.8874316, 1e-3);

    ASSERT_GT(r.loadUpperFile(put("band.frd", curveText(100, 10000, 4))), 0);
    // Points outside the file's 100 Hz to 10 kHz band stay at exactly 0, not at the level of the
    // nearest edge.
    EXPECT_EQ(r.upperDbForIndex(binNear(50)), 0.0f);
    EXPECT_EQ(r.upperDbForIndex(binNear(20000)), 0.0f);
    EXPECT_NEAR(r.upperDbForIndex(binNear(1000)), 4.0, 1e-6);
    const int good = r.upperPointsApplied;

    // Comments only, an empty file, a missing file: 0, and the curve stays whole.
    for (const QString& path :
         {put("comments.frd", "* nothing\n# here\n"), put("empty.frd", ""), folder() + "/missing.frd"}) {
        EXPECT_EQ(r.loadUpperFile(path), 0) << path.toStdString();
        EXPECT_EQ(r.upperPointsApplied, good);
        EXPECT_EQ(r.refCurveUpperName, "band.frd");
        EXPECT_NEAR(r.upperDbForIndex(binNear(1000)), 4.0, 1e-6);
        // This curve was not given a file type, so its keys carry no prefix.
        EXPECT_EQ(defaults().stringForKey("RefCurveUpperName"), "band.frd");
    }
}

}  // namespace
