/*
 * Checks the verdict that judgeImage gives on a single image for one target, without printing
 * anything. A table pairs each image with the expected use, count of mounted entities, path and
 * mismatch, and one loop compares all four. The rows cover matching, images with nothing to match,
 * and wrong kinds, which end the judgement early but keep what was counted before them.
 */
#include "lookup/image_judgement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plist_builders.h"

namespace whichimage {
namespace {

using testing::arr;
using testing::dict;
using testing::entity;
using testing::image;
using testing::str;

// The kinds expected and found.
using Mismatch = std::pair<std::string_view, std::string_view>;

// One row of the table. An empty imagePath means the judgement must carry no path, and an empty
// mismatch that no wrong kind was met.
struct JudgementCase {
  const char* name;
  PlistValue image;
  std::string_view target;
  ElementUse use;
  std::size_t mountedEntities;
  std::optional<PlistValue> imagePath;
  std::optional<Mismatch> mismatch;
};

// Entities are taken in order and the count stops at a wrong kind: for /M, the entities /M, "x",
// /M give 1, not 2, and the path is still reported. With the wrong kind first, the count is 0 and
// there is no path.
TEST(ImageJudgementTest, JudgesOneImageAgainstTheTarget) {
  const std::optional<PlistValue> none;
  const std::optional<Mismatch> fits;
  const std::vector<JudgementCase> cases = {
      {"two of three entities mounted",
       image(str("/a.dmg"), {entity("/M"), entity("/N"), entity("/M")}), "/M", ElementUse::Keep, 2,
       str("/a.dmg"), fits},
      {"no entity mounted",
       image(str("/a.dmg"), {entity("/M/"), entity("/m"), dict({}),
                             dict({{"mount-point", PlistValue::signedInteger(1)}})}),
       "/M", ElementUse::Drop, 0, none, fits},
      {"the empty target and an empty mount point", image(str("/a.dmg"), {dict({}), entity("")}),
       "", ElementUse::Keep, 1, str("/a.dmg"), fits},
      {"mounted without a path", dict({{"system-entities", arr({entity("/M")})}}), "/M",
       ElementUse::Keep, 1, none, fits},
      {"a path of another kind", image(PlistValue::unsignedInteger(7), {entity("/M")}), "/M",
       ElementUse::Keep, 1, PlistValue::unsignedInteger(7), fits},
      {"no entities", dict({{"image-path", str("/a.dmg")}}), "/M", ElementUse::Drop, 0, none, fits},
      {"no entities at all", image(str("/a.dmg"), {}), "/M", ElementUse::Drop, 0, none, fits},
      {"an image of another kind", PlistValue::uid(3), "/M", ElementUse::KeepAndStop, 0, none,
       Mismatch{"dictionary", "UID"}},
      {"entities of another kind", dict({{"system-entities", dict({})}}), "/M",
       ElementUse::KeepAndStop, 0, none, Mismatch{"array", "dictionary"}},
      {"stops at an entity of another kind after a mounted one",
       image(str("/a.dmg"), {entity("/M"), str("x"), entity("/M")}), "/M", ElementUse::KeepAndStop,
       1, str("/a.dmg"), Mismatch{"dictionary", "string"}},
      {"stops at an entity of another kind before any",
       image(str("/a.dmg"), {PlistValue::data({}), entity("/M")}), "/M", ElementUse::KeepAndStop, 0,
       none, Mismatch{"dictionary", "data"}},
  };
  for (const JudgementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageJudgement judgement = judgeImage(c.image, c.target);
    EXPECT_EQ(judgement.use(), c.use);
    EXPECT_EQ(judgement.mountedEntities, c.mountedEntities);
    // The judgement points at the path, null when there is none; turning it into an optional
    // compares values rather than addresses.
    const std::optional<PlistValue> imagePath =
        judgement.imagePath != nullptr ? std::optional(*judgement.imagePath) : std::nullopt;
    EXPECT_EQ(imagePath, c.imagePath);
    const std::optional<Mismatch> mismatch =
        judgement.mismatch ? std::optional(Mismatch(judgement.mismatch->expectedKind,
                                                    judgement.mismatch->foundKind))
                           : std::nullopt;
    EXPECT_EQ(mismatch, c.mismatch);
  }
}

}  // namespace
}  // namespace whichimage
