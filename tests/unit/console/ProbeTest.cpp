// The figures of GET /metrics as the exposition writes them, and the address ranges of
// "metrics_from".
#include "ConfigSchema.h"
#include "Metrics.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvo {
namespace {

bool Has(const std::string& AText, const std::string& ALine) {
  return AText.find("\n" + ALine + "\n") != std::string::npos;
}

TEST(MetricsText, CountersLandUnderTheirLabels) {
  auto M = std::make_unique<TMetrics>();
  M->Answered(rkEvent, "200 OK", 120);
  M->Answered(rkEvent, "200 OK", 30);
  M->Answered(rkUpload, "413 Payload Too Large", 10);
  M->Answered(rkStatic, "304 Not Modified", 0);
  M->Answered(rkOther, "", 5);    // no status line: counted, under "other"
  M->Answered(rkOther, "99x", 0); // nor a code in range
  M->Cap(ckSessions);
  std::string Text = "\n";
  M->Write(Text);
  for (const char* Line : {
           R"(tarvo_http_requests_total{kind="event",code="200",class="2xx"} 2)",
           R"(tarvo_http_requests_total{kind="upload",code="413",class="4xx"} 1)",
           R"(tarvo_http_requests_total{kind="static",code="304",class="3xx"} 1)",
           R"(tarvo_http_requests_total{kind="other",code="other",class="other"} 2)",
           R"(tarvo_http_response_bytes_total{kind="event"} 150)",
           R"(tarvo_http_response_bytes_total{kind="page"} 0)",
           // A 413 to an upload is its quota's refusal, made in the worker that holds it.
           R"(tarvo_caps_hit_total{cap="upload_quota"} 1)",
           R"(tarvo_caps_hit_total{cap="sessions"} 1)",
           R"(tarvo_caps_hit_total{cap="clients"} 0)",
           "# TYPE tarvo_http_requests_total counter",
           "# TYPE tarvo_event_duration_seconds histogram",
       })
    EXPECT_TRUE(Has(Text, Line)) << Line << "\n" << Text;
  EXPECT_EQ(Text.find("tarvo_http_requests_total{kind=\"init\""), std::string::npos)
      << "no line for a count of nothing";
}

// A bucket holds what is at most its bound, and the buckets are cumulative.
TEST(MetricsText, EventLatencyBuckets) {
  using namespace std::chrono;
  auto M = std::make_unique<TMetrics>();
  M->EventTook(microseconds(1000)); // exactly 0.001: in le="0.001"
  M->EventTook(microseconds(1001));
  M->EventTook(seconds(11)); // past the last bound
  M->EventTook(nanoseconds(-5)); // a clock that went back counts as 0
  std::string Text = "\n";
  M->Write(Text);
  for (const char* Line : {
           R"(tarvo_event_duration_seconds_bucket{le="0.0005"} 1)",
           R"(tarvo_event_duration_seconds_bucket{le="0.001"} 2)",
           R"(tarvo_event_duration_seconds_bucket{le="0.0025"} 3)",
           R"(tarvo_event_duration_seconds_bucket{le="10"} 3)",
           R"(tarvo_event_duration_seconds_bucket{le="+Inf"} 4)",
           "tarvo_event_duration_seconds_count 4",
           "tarvo_event_duration_seconds_sum 11.002001",
       })
    EXPECT_TRUE(Has(Text, Line)) << Line << "\n" << Text;
}

TEST(MetricsText, LabelValuesAreEscaped) {
  EXPECT_EQ(MetricLabelValue("a\"b\\c\nd"), R"(a\"b\\c\nd)");
}

TEST(AddressRange, CidrAndSingleAddresses) {
  struct TCase {
    const char* Range;
    const char* Address;
    bool In;
  };
  for (const TCase& C : std::initializer_list<TCase>{
           {"10.1.0.0/16", "10.1.255.255", true},
           {"10.1.0.0/16", "10.2.0.0", false},
           {"10.1.7.9/16", "10.1.0.1", true}, // host bits in the base do not matter
           {"192.168.0.0/23", "192.168.1.9", true},
           {"192.168.0.0/23", "192.168.2.1", false},
           {"0.0.0.0/0", "203.0.113.5", true},
           {"0.0.0.0/0", "::1", false}, // families never mix
           {"127.0.0.1", "127.0.0.1", true},
           {"127.0.0.1", "127.0.0.2", false},
           {"127.0.0.1", "::ffff:127.0.0.1", true}, // a v4 client on a dual-stack socket
           {"::ffff:10.0.0.0/104", "10.3.4.5", true},
           {"2001:db8::/32", "2001:db8:ffff::1", true},
           {"2001:db8::/32", "2001:db9::1", false},
           {"::1", "::1", true},
           {"10.0.0.0/8", "not an address", false},
       }) {
    const auto R = ParseAddressRange(C.Range);
    ASSERT_TRUE(R) << C.Range;
    EXPECT_EQ(R->Contains(C.Address), C.In) << C.Range << " " << C.Address;
  }
  for (const char* Bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x",
                          "localhost", "10.0.0.0/ 8", "10.0.0.0/08/1"})
    EXPECT_FALSE(ParseAddressRange(Bad)) << Bad;
}

TEST(AddressRange, MetricsFromIsCheckedAsConfigured) {
  auto Fatal = [](const char* AJson) {
    for (const TConfigFinding& F : CheckConfig(nlohmann::ordered_json::parse(AJson)))
      if (F.Fatal && F.Text.find("\"metrics_from\"") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_FALSE(Fatal(R"({"metrics_from": []})"));
  EXPECT_FALSE(Fatal(R"({"metrics_from": ["127.0.0.1", "10.0.0.0/8", "fd00::/8"]})"));
  EXPECT_TRUE(Fatal(R"({"metrics_from": "127.0.0.1"})"));
  EXPECT_TRUE(Fatal(R"({"metrics_from": ["10.0.0.0/33"]})"));
  EXPECT_TRUE(Fatal(R"({"metrics_from": [null]})"));
}

} // namespace
} // namespace tarvo
