#include <gtest/gtest.h>

#include "kavuhelper/failure_text.hpp"
#include "kavuhelper/utils/exceptions.hpp"
#include "platform/recording_host.hpp"

namespace kavu_test {
namespace {

namespace failures = lib::utils::exceptions;
using lib::settings::sensor_data_wrapper;
using unreadable = failures::message_deserialization_failed;

sensor_data_wrapper read(const std::string& bytes) {
  return {bytes.data(), static_cast<unsigned int>(bytes.size())};
}

host_settings rich_settings() {
  auto settings = sensor_named("statistics_sensor");
  settings.user("anna", "hunter2").persistent("state", "any \xff bytes");
  kavu::wire::ChannelDefinition known;
  known.set_id(4);
  known.mutable_name()->set_text("Known");
  known.set_kind(kavu::wire::CHANNEL_KIND_FLOAT);
  settings.known_channel(known);
  known.set_id(5);
  known.set_kind(kavu::wire::CHANNEL_KIND_UNSPECIFIED);
  settings.known_channel(known);
  return settings;
}

TEST(settings_buffer, everything_in_it_can_be_read) {
  const auto data = read(rich_settings().serialize());
  EXPECT_EQ(data.get_content_type(), sensor_data_wrapper::content_type::sensor_data);
  EXPECT_EQ(data.get_kind(), "statistics_sensor");
  EXPECT_EQ(data.get_value("host"), "127.0.0.1");
  EXPECT_EQ(data.get_value("credentials.user_credentials.password"), "hunter2");
  EXPECT_EQ(data.get_secure_value("host").reveal(), "127.0.0.1");
  EXPECT_EQ(data.get_persistent_data().at("state"), "any \xff bytes");
  ASSERT_EQ(data.get_channels().size(), 1U);
  EXPECT_EQ(data.get_channels()[0].id, 4);
  EXPECT_EQ(failure_text<failures::setting_not_available>([&] { (void)data.get_value("no"); }),
            "The setting \"no\" was not available.");
  EXPECT_THROW((void)data.get_secure_value("no"), failures::setting_not_available);
}

TEST(settings_buffer, null_empty_foreign_and_truncated_ones_are_unreadable) {
  EXPECT_THROW(sensor_data_wrapper(nullptr, 0), unreadable);
  EXPECT_THROW(sensor_data_wrapper(nullptr, 100), unreadable);
  EXPECT_THROW(sensor_data_wrapper("", 0), unreadable);
  kavu::wire::Envelope envelope;
  envelope.set_api_level(6);
  EXPECT_THROW(read(envelope.SerializeAsString()), unreadable);
  envelope.mutable_log_record()->set_text("to the host");
  EXPECT_THROW(read(envelope.SerializeAsString()), unreadable);
  EXPECT_EQ(failure_text<unreadable>([] { (void)read("not an envelope"); }),
            "Could not deserialize message type Envelope of size 15.");
  const std::string bytes = rich_settings().serialize();
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_THROW(read(bytes.substr(0, length)), unreadable) << length;
  }
}

TEST(settings_json, shows_no_secret) {
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nTUlJ\n-----END RSA PRIVATE KEY-----\n";
  auto settings = rich_settings();
  settings.set("credentials.tls.client_key", key)
      .set("credentials.tls.ca_certificate", "-----BEGIN CERTIFICATE-----")
      .set("lower", "-----begin private key-----\nTUlJ")
      .persistent("pem", "x" + key)
      .set(key, "as a key");
  // The same key sent in the open as well.
  auto& open = *settings.envelope().mutable_sensor_data()->add_settings();
  open.set_key("credentials.user_credentials.password");
  open.set_value("hunter2");
  const std::string json = read(settings.serialize()).to_json();
  for (const char* hidden : {"hunter2", "TUlJ", "PRIVATE"}) {
    EXPECT_EQ(json.find(hidden), std::string::npos) << hidden << " in " << json;
  }
  for (const char* shown :
       {R"("credentials.user_credentials.password":"********")", R"("pem":"********")",
        R"("credentials.tls.client_key":"********")", R"("brunvikcloudapikey":"********")",
        R"("credentials.tls.ca_certificate":"-----BEGIN CERTIFICATE-----")",
        R"("kind":"statistics_sensor")", R"("host":"127.0.0.1")", "any \uFFFD bytes"}) {
    EXPECT_NE(json.find(shown), std::string::npos) << shown << " not in " << json;
  }
  const auto request = host_settings::notification(1, "to/\"here\"", "line\n");
  EXPECT_NE(read(request.serialize())
                .to_json()
                .find(R"("target":"to/\"here\"","message":"line\u000a","timeout_s":10})"),
            std::string::npos);
}

}  // namespace
}  // namespace kavu_test
