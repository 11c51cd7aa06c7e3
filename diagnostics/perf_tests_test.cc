/*
 * Tests the three script functions from the script side, in a real JavaScriptCore context without
 * a page. Each test gets a fresh context with the bindings installed, so globals left by one test
 * do not reach another. Eval turns a result or a thrown error into text, and the tests compare
 * that text with what they expect.
 */
#include "diagnostics/perf_tests.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace diagnostics {
namespace {

class PerfBindingsTest : public ::testing::Test {
 protected:
  PerfBindingsTest() : context_(jsc_context_new()) { InstallPerfBindings(context_); }
  ~PerfBindingsTest() override { g_object_unref(context_); }

  // Evaluates |expression| and gives String(result), or "throw:" and the
  // exception's message.
  std::string Eval(const std::string& expression) {
    // The expression lands between the parentheses of String(...), so it must be an expression and
    // not a statement. The surrounding function gives try and catch a value to return.
    const std::string script = "(function(){ try { return String(" + expression +
                               "); } catch (e) { return 'throw:' + e.message; } })()";
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), -1);
    // This is a newly allocated copy, separate from |value|, so both are released below.
    char* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return result;
  }

  JSCContext* context_;
};

TEST_F(PerfBindingsTest, ListsTheTestsInOrderWithIterationCounts) {
  EXPECT_EQ(Eval("GetPerfTests().length"), "21");
  EXPECT_EQ(Eval("GetPerfTests().map(function(r){ return r[0]; }).join(',')"),
            "V8NullCreate,V8BoolCreate,V8IntCreate,V8UIntCreate,V8DoubleCreate,V8DateCreate,"
            "V8StringCreate,V8ArrayCreate,V8ArraySetValue,V8ArrayGetValue,V8FunctionCreate,"
            "V8FunctionExecute,V8FunctionExecuteWithContext,V8ObjectCreate,"
            "V8ObjectCreateWithAccessor,V8ObjectSetValue,V8ObjectGetValue,"
            "V8ObjectSetValueWithAccessor,V8ObjectGetValueWithAccessor,V8ContextEnterExit,"
            "V8ContextEval");
  EXPECT_EQ(Eval("GetPerfTests().every(function(r){ return r.length === 2 && r[1] === 100000; })"),
            "true");
  // The native list is checked as well, since it is built separately from the script one.
  ASSERT_EQ(PerfTestList().size(), 21u);
}

TEST_F(PerfBindingsTest, EveryTestRunsAndGivesWholeMilliseconds) {
  // Runs all 21 loops at 100000 rounds each, so this is by far the longest test here. Zero is
  // accepted because times are rounded down to whole milliseconds.
  EXPECT_EQ(Eval("GetPerfTests().every(function(r){ var t = RunPerfTest(r[0]);"
                 " return typeof t === 'number' && Number.isInteger(t) && t >= 0; })"),
            "true");
  // The evaluation test really ran its script in this context.
  EXPECT_EQ(Eval("typeof i"), "number");
}

TEST_F(PerfBindingsTest, RunPerfTestRejectsBadArguments) {
  EXPECT_EQ(Eval("RunPerfTest(5)"), "throw:Invalid function parameters");
  EXPECT_EQ(Eval("RunPerfTest()"), "throw:Invalid function parameters");
  // A valid name does not help when there is a second argument; the count must be exactly one.
  EXPECT_EQ(Eval("RunPerfTest('V8NullCreate', 2)"), "throw:Invalid function parameters");
  EXPECT_EQ(Eval("RunPerfTest('V8Nothing')"), "throw:Unknown test: V8Nothing");
  EXPECT_EQ(Eval("RunPerfTest('v8nullcreate')"), "throw:Unknown test: v8nullcreate");
}

TEST_F(PerfBindingsTest, ReturnValueByKind) {
  // Eval returns text, in which null and "null" look alike, so most cases compare with === inside
  // the script. The object case expects two calls to give two different objects. -1 is a valid
  // 32-bit integer and so reaches the switch and throws, while '3' and 1.5 fail the integer check
  // and give undefined.
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"PerfTestReturnValue()", "1"},
      {"typeof PerfTestReturnValue(0)", "undefined"},
      {"PerfTestReturnValue(1) === null", "true"},
      {"PerfTestReturnValue(2) === true", "true"},
      {"PerfTestReturnValue(3) === 1", "true"},
      {"PerfTestReturnValue(4) === 1", "true"},
      {"PerfTestReturnValue(5) === 1.234", "true"},
      {"PerfTestReturnValue(6) instanceof Date && !isNaN(PerfTestReturnValue(6).getTime())",
       "true"},
      {"PerfTestReturnValue(7)", "Hello, world!"},
      {"(function(o){ return typeof o === 'object' && !Array.isArray(o) &&"
       " Object.keys(o).length === 0; })(PerfTestReturnValue(8))",
       "true"},
      {"(function(a){ return Array.isArray(a) && a.length === 8; })(PerfTestReturnValue(9))",
       "true"},
      {"PerfTestReturnValue(8) !== PerfTestReturnValue(8)", "true"},
      {"PerfTestReturnValue(10)", "throw:Not implemented"},
      {"PerfTestReturnValue(11)", "throw:Not supported"},
      {"PerfTestReturnValue(-1)", "throw:Not supported"},
      {"typeof PerfTestReturnValue('3')", "undefined"},
      {"typeof PerfTestReturnValue(1.5)", "undefined"},
      {"typeof PerfTestReturnValue(3, 4)", "undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

TEST_F(PerfBindingsTest, FunctionsAreReadOnly) {
  // The commas make these three arguments of String(...), and each assignment is still evaluated.
  // The script is not in strict mode, so a write to a read-only property is ignored without an
  // error.
  Eval("GetPerfTests = 1, RunPerfTest = 1, PerfTestReturnValue = 1");
  EXPECT_EQ(Eval("[typeof GetPerfTests, typeof RunPerfTest, typeof PerfTestReturnValue].join()"),
            "function,function,function");
}

}  // namespace
}  // namespace diagnostics
