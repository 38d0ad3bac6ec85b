// The activity and the frames the presence worker sends, checked against the documented framing.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/discord/activity.h"
#include "app/discord/ipc_frame.h"
#include "app/discord/uuid.h"
#include "build_settings.h"

namespace {

using app::PresenceUpdate;
using app::discord::build_activity;
using app::discord::OrderedJson;

struct StateCase {
  std::string artist;
  bool playing;
  std::string expected_state;
};

TEST(DiscordActivity, StateJoinsArtistAndStatusWordWithEmDash) {
  const std::vector<StateCase> cases = {
      {"Ákos", true, "Ákos \xE2\x80\x94 Lejátszás"},
      {"Ákos", false, "Ákos \xE2\x80\x94 Szünet"},
      {"", true, "Lejátszás"},
      {"", false, "Szünet"},
      {" ", true, "  \xE2\x80\x94 Lejátszás"},  // only an empty artist drops the separator
  };
  for (const auto& c : cases) {
    // The title is fixed at "Dal" so that details can be checked on every row, the cover is empty,
    // and the timestamp plays no part in the state string.
    OrderedJson activity = build_activity(PresenceUpdate{"Dal", c.artist, "", c.playing}, 1700000000);
    EXPECT_EQ(activity["state"], c.expected_state) << "artist '" << c.artist << "' playing " << c.playing;
    EXPECT_EQ(activity["details"], "Dal");
  }
}

TEST(DiscordActivity, CoverOrImageKeyAsLargeImageAndOneButton) {
  OrderedJson without = build_activity(PresenceUpdate{"Dal", "Ákos", "", false}, 0);
  // With an empty cover the large image falls back to the configured image key, and large_text
  // repeats the title; the next line pins that key, so a changed setting fails here instead of
  // silently altering the expected assets.
  EXPECT_EQ(without["assets"], (OrderedJson{{"large_image", "zarvik"}, {"large_text", "Dal"}}));
  EXPECT_EQ(std::string(settings::kDiscordImageKey), "zarvik");

  // The URL has a space and a query string, and it must come back byte for byte, so build_activity
  // passes a cover through without escaping, trimming or checking it.
  const std::string cover = "https://example.test/storage/v1/object/public/Zarvik-music/covers/a b.png?x=1";
  OrderedJson with = build_activity(PresenceUpdate{"Dal", "Ákos", cover, false}, 0);
  EXPECT_EQ(with["assets"]["large_image"], cover);

  // Exactly one button is expected, built from the configured URL; parsing the expected text
  // compares the JSON structure rather than its spacing.
  EXPECT_EQ(with["buttons"],
            OrderedJson::parse(std::string(R"([{"label":"Tavro","url":")") + settings::kDiscordButtonUrl + "\"}]"));
}

TEST(DiscordActivity, TimestampsOnlyWhilePlayingWithStartOnly) {
  OrderedJson playing = build_activity(PresenceUpdate{"Dal", "Ákos", "", true}, 1700000123);
  // While playing, only a start member is sent, and it is the second argument of build_activity
  // unchanged; there is never an end.
  EXPECT_EQ(playing["timestamps"], (OrderedJson{{"start", 1700000123}}));
  OrderedJson paused = build_activity(PresenceUpdate{"Dal", "Ákos", "", false}, 1700000123);
  EXPECT_FALSE(paused.contains("timestamps"));
  // Nothing beyond the documented members is ever sent.
  std::set<std::string> members;
  // The playing activity is the fullest case, so collecting its top-level keys and comparing the
  // set catches any member added later.
  for (auto& [key, value] : playing.items()) members.insert(key);
  EXPECT_EQ(members, (std::set<std::string>{"details", "state", "assets", "buttons", "timestamps"}));
}

TEST(DiscordActivity, SetActivityPayloadCarriesPidActivityAndNonce) {
  OrderedJson activity = build_activity(PresenceUpdate{"Dal", "", "", false}, 0);
  std::string text = app::discord::set_activity_payload(activity, 4242, "0f8fad5b-d9cb-469f-a165-70867728950e");
  OrderedJson payload = OrderedJson::parse(text);
  EXPECT_EQ(payload["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(payload["args"]["pid"], 4242);
  // Equality alone would accept 4242.0, so the pid is also required to be serialized as an
  // integer.
  EXPECT_TRUE(payload["args"]["pid"].is_number_integer());
  EXPECT_EQ(payload["args"]["activity"], activity);
  EXPECT_EQ(payload["nonce"], "0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST(DiscordActivity, BrokenUtf8InATitleStillGivesValidJson) {
  // "\xC3" is a UTF-8 lead byte with no continuation byte; only the requirement that the
  // serialized payload still parses is checked, not what replaces the byte.
  OrderedJson activity = build_activity(PresenceUpdate{"Dal \xC3", "", "", false}, 0);
  std::string text = app::discord::set_activity_payload(activity, 1, "n");
  EXPECT_TRUE(OrderedJson::accept(text));
}

TEST(DiscordFrames, HeaderIsLittleEndianOpcodeAndLength) {
  std::string frame = app::discord::encode_frame(app::discord::Opcode::Frame, "{\"a\":1}");
  ASSERT_EQ(frame.size(), 8u + 7u);
  // Opcode 1 and then length 7, each as four little-endian bytes, followed by the payload with no
  // terminator.
  EXPECT_EQ(frame.substr(0, 8), std::string("\x01\x00\x00\x00\x07\x00\x00\x00", 8));
  EXPECT_EQ(frame.substr(8), "{\"a\":1}");

  // The length bytes 0x34, 0x12, 0x01 and 0x00, read lowest first, give 0x011234.
  unsigned char header[8] = {0x02, 0, 0, 0, 0x34, 0x12, 0x01, 0};
  auto decoded = app::discord::decode_frame_header(header);
  EXPECT_EQ(decoded.opcode, 2u);
  EXPECT_EQ(decoded.length, 0x011234u);
}

TEST(DiscordNonce, RandomVersion4UuidsInHyphenatedForm) {
  // The version nibble must be 4 and the variant nibble one of 8, 9, a or b, all in lowercase hex
  // with hyphens at fixed places.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto uuid = app::discord::random_uuid_v4();
    ASSERT_TRUE(uuid.has_value());
    EXPECT_TRUE(std::regex_match(*uuid, form)) << *uuid;
    seen.insert(*uuid);
  }
  // Two hundred calls giving two hundred distinct values shows that nonces do not repeat within a
  // run of this size.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
