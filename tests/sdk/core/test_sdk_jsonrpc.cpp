// JSON-RPC error registry: per-thread registration, JSON form and decoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "qel_json_rpc_errors.h"
#include "sdk_core_test_util.h"

namespace {

class JsonRpcTest : public ::testing::Test
{
protected:
    // Clearing the registry before and after each test keeps codes from one test out of the next.
    void SetUp() override { qel_json_rpc_error_deinit(); }
    void TearDown() override { qel_json_rpc_error_deinit(); }
};

// A decoded error and its message are both the caller's to free; free of null does nothing, so a
// null error is fine.
void freeError(qel_json_rpc_error_t *a_e)
{
    if (a_e)
        free(a_e->message);
    free(a_e);
}

TEST_F(JsonRpcTest, RegistrationKeepsTheFirstMessage)
{
    SdkLogCapture log;
    // add takes a printf-style format; a new code gives 0, while a repeated code gives 1, keeps
    // the first message and logs one level-7 line naming it.
    EXPECT_EQ(qel_json_rpc_error_add(5, "first %d", 1), 0);
    EXPECT_EQ(qel_json_rpc_error_add(5, "second"), 1);
    qel_json_rpc_error_t *e = qel_json_rpc_error_search_by_code(5);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "first 1");
    EXPECT_EQ(qel_json_rpc_error_search_by_code(6), nullptr);
    // The comparison gives 0 on a match, -1 when the entry's code is below the key and 1 when
    // above.
    EXPECT_EQ(_qel_json_rpc_error_cmp_by_code(e, 5), 0);
    EXPECT_EQ(_qel_json_rpc_error_cmp_by_code(e, 9), -1);
    EXPECT_EQ(_qel_json_rpc_error_cmp_by_code(e, -1), 1);
    auto lines = sdkTakeLog(log, "qel_json_rpc_errors");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Registration type error. Code error: 5 message: first 1"));
    EXPECT_EQ(lines[0].level, 7);
}

TEST_F(JsonRpcTest, StandardErrorsArePerThread)
{
    // Before any registration get returns null, not an empty array; the array it returns later
    // belongs to the caller and is released with json_object_put.
    EXPECT_EQ(qel_json_rpc_error_get(), nullptr);
    EXPECT_EQ(qel_json_rpc_add_standart_erros(), 0);
    json_object *arr = qel_json_rpc_error_get();
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(json_object_array_length(arr), 2u);
    json_object *inner = nullptr, *code = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(json_object_array_get_idx(arr, 0), "error", &inner));
    ASSERT_TRUE(json_object_object_get_ex(inner, "code", &code));
    EXPECT_EQ(json_object_get_int64(code), 0);
    json_object_put(arr);

    bool otherEmpty = false, otherFound = true;
    // A second thread sees none of these registrations: its get returns null and code 1 is not
    // found there.
    std::thread t([&] {
        json_object *a = qel_json_rpc_error_get();
        otherEmpty = a == nullptr;
        json_object_put(a);
        otherFound = qel_json_rpc_error_search_by_code(1) != nullptr;
    });
    t.join();
    EXPECT_TRUE(otherEmpty);
    EXPECT_FALSE(otherFound);
    // Back on this thread the standard set is already present, so adding it again reports 1.
    EXPECT_EQ(qel_json_rpc_add_standart_erros(), 1);
}

TEST_F(JsonRpcTest, JsonTextRoundTrip)
{
    qel_json_rpc_add_standart_erros();
    SdkLogCapture log;
    // The struct from the search stays in the registry; only the returned text is freed here.
    char *text = qel_json_rpc_error_get_json_str(qel_json_rpc_error_search_by_code(1));
    // json-c's own serialisation of {"error": {"code": 1, "message": ...}}, members in order.
    EXPECT_STREQ(text, "{ \"error\": { \"code\": 1, \"message\": \"Not found handler for this request\" } }");
    qel_json_rpc_error_t *e = qel_json_rpc_create_from_json(text);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, 1);
    EXPECT_STREQ(e->message, "Not found handler for this request");
    freeError(e);
    free(text);
    auto lines = sdkTakeLog(log, "qel_json_rpc_errors");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Translation struct qel_json_rpc_error to JSON string"));
    EXPECT_TRUE(sdkEndsWith(lines[1], "Translation JSON string to struct qel_json_rpc_error"));
    EXPECT_EQ(lines[0].level, 2);

    // A bare object without the "error" wrapper is decoded as well.
    e = qel_json_rpc_create_from_json("{\"code\": -1, \"message\": \"Corrupted signature data\"}");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, -1);
    freeError(e);
}

TEST_F(JsonRpcTest, MalformedTextGivesNull)
{
    SdkLogCapture log;
    // Empty text, non-objects, a missing wrapper, a wrong-typed or fractional code, a missing or
    // non-string message and truncated text must all give null.
    for (const char *bad : {"", "[]", "{}", "{\"error\":{\"code\":\"x\"}}", "{\"error\":{\"code\":1}}",
                            "{\"error\":{\"code\":1,\"message\":5}}", "{\"error\":{\"code\":1,\"mess", "null", "42",
                            "{\"error\":{\"code\":1.5,\"message\":\"m\"}}"}) {
        EXPECT_EQ(qel_json_rpc_create_from_json(bad), nullptr) << bad;
    }
    EXPECT_EQ(qel_json_rpc_create_from_json(nullptr), nullptr);
    EXPECT_EQ(qel_json_rpc_create_from_json_object(nullptr), nullptr);
    // Only level-7 lines are checked; lines at other levels may appear.
    for (auto &l : sdkTakeLog(log, "qel_json_rpc_errors")) {
        if (l.level == 7) {
            EXPECT_NE(l.line.find("Malformed JSON-RPC error"), std::string::npos) << l.line;
        }
    }
}

TEST_F(JsonRpcTest, Pairs)
{
    qel_json_rpc_error_JSON_t *empty = qel_json_rpc_error_JSON_create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->code, nullptr);
    EXPECT_EQ(empty->message, nullptr);
    qel_json_rpc_error_JSON_free(empty);
    qel_json_rpc_error_JSON_t *pair = qel_json_rpc_error_JSON_add_data(7, "seven");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(json_object_get_int(pair->code), 7);
    EXPECT_STREQ(json_object_get_string(pair->message), "seven");
    // The pair's code and message are released separately after the pair is freed, so they stay
    // the caller's to put.
    json_object *code = pair->code, *message = pair->message;
    qel_json_rpc_error_JSON_free(pair);
    json_object_put(code);
    json_object_put(message);
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
