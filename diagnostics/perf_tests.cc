/*
 * Times small loops of JavaScriptCore calls and lets page script list and run them. One table
 * pairs each test name with its loop; the native list, the script list and the lookup by name all
 * read it, so they agree on names and order. InstallPerfBindings puts three native functions on
 * the global object. A call from script reaches its callback with the arguments in a pointer
 * array, and the callback returns a new value or throws into the current context. JSCValue objects
 * are reference counted, so the loops release what they make through Held or CreateLoop.
 */
#include "diagnostics/perf_tests.h"

#include <glib.h>
#include <jsc/jsc.h>

namespace diagnostics {
namespace {

using PerfLoop = void (*)(JSCContext* context, uint32_t iterations);

// A value that holds one reference and drops it at scope end.
struct Held {
  // Takes over the caller's reference without adding one, so pass only a value the caller owns.
  explicit Held(JSCValue* v) : value(v) {}
  ~Held() {
    if (value) g_object_unref(value);
  }
  // A copy would release the same single reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  JSCValue* value;
};

void Drop(gpointer object) { g_object_unref(object); }

// Empty so that the function tests measure the call itself and not the work of a body.
void NoOp() {}

JSCValue* NewFunction(JSCContext* context) {
  return jsc_value_new_function(context, "name", G_CALLBACK(NoOp), nullptr, nullptr, G_TYPE_NONE,
                                0);
}

// A class with one accessor property "name", for the accessor tests.
struct AccessorObject {
  int value = 0;
};

// Runs inside a property read from script, which is why the current context is available here. The
// new number's reference passes to the engine.
JSCValue* GetAccessor(AccessorObject* object) {
  return jsc_value_new_number(jsc_context_get_current(), object->value);
}

void SetAccessor(AccessorObject* object, JSCValue* value) {
  object->value = jsc_value_to_int32(value);
}

// Registers the class once per context and finds it again through the context's object data, so
// the accessor creation loop does not register a class on each round. The context owns the class,
// so the pointer is stored without a destroy function.
JSCClass* AccessorClass(JSCContext* context) {
  static const char kKey[] = "tolvastra-perf-accessor-class";
  if (auto* klass = static_cast<JSCClass*>(g_object_get_data(G_OBJECT(context), kKey)))
    return klass;
  // The last argument frees the native object when the engine discards the script object that
  // wraps it.
  JSCClass* klass =
      jsc_context_register_class(context, "PerfAccessorObject", nullptr, nullptr,
                                 [](gpointer p) { delete static_cast<AccessorObject*>(p); });
  jsc_class_add_property(klass, "name", JSC_TYPE_VALUE, G_CALLBACK(GetAccessor),
                         G_CALLBACK(SetAccessor), nullptr, nullptr);
  g_object_set_data(G_OBJECT(context), kKey, klass);
  return klass;
}

JSCValue* NewAccessorObject(JSCContext* context) {
  // Ownership of the new AccessorObject moves to the script object; the class's free function
  // deletes it.
  return jsc_value_new_object(context, new AccessorObject, AccessorClass(context));
}

// Looks up the global "Date" on each call, so the date test times the lookup as well as the
// construction.
JSCValue* NewDate(JSCContext* context) {
  Held constructor(jsc_context_get_value(context, "Date"));
  return jsc_value_constructor_call(constructor.value, G_TYPE_NONE);
}

// Calls |make| |iterations| times and releases each result at once, so the wrappers do not pile up
// over 100000 rounds. |make| must return a reference that the caller owns.
template <typename Make>
void CreateLoop(uint32_t iterations, Make make) {
  for (uint32_t i = 0; i < iterations; ++i) Drop(make());
}

// The order here is the order in which pages and PerfTestList see the tests, and names are matched
// exactly. The lambdas capture nothing, which lets them convert to the plain function pointer
// PerfLoop.
const struct PerfRow {
  const char* name;
  PerfLoop loop;
} kPerfTests[] = {
    {"V8NullCreate",
     [](JSCContext* c, uint32_t n) { CreateLoop(n, [c] { return jsc_value_new_null(c); }); }},
    {"V8BoolCreate",
     [](JSCContext* c, uint32_t n) {
       CreateLoop(n, [c] { return jsc_value_new_boolean(c, TRUE); });
     }},
    {"V8IntCreate",
     [](JSCContext* c, uint32_t n) { CreateLoop(n, [c] { return jsc_value_new_number(c, -5); }); }},
    {"V8UIntCreate",
     [](JSCContext* c, uint32_t n) { CreateLoop(n, [c] { return jsc_value_new_number(c, 6u); }); }},
    {"V8DoubleCreate",
     [](JSCContext* c, uint32_t n) {
       CreateLoop(n, [c] { return jsc_value_new_number(c, 1.2345); });
     }},
    {"V8DateCreate", [](JSCContext* c, uint32_t n) { CreateLoop(n, [c] { return NewDate(c); }); }},
    {"V8StringCreate",
     [](JSCContext* c, uint32_t n) {
       CreateLoop(n, [c] { return jsc_value_new_string(c, "test string"); });
     }},
    {"V8ArrayCreate",
     [](JSCContext* c, uint32_t n) {
       CreateLoop(n, [c] { return jsc_value_new_array(c, G_TYPE_NONE); });
     }},
    {"V8ArraySetValue",
     [](JSCContext* c, uint32_t n) {
       // Array and value are made once, before the loop, so their cost hardly counts in the total.
       // The store returns nothing to release, hence a plain loop and not CreateLoop.
       Held array(jsc_value_new_array(c, G_TYPE_NONE));
       Held value(jsc_value_new_boolean(c, TRUE));
       for (uint32_t i = 0; i < n; ++i)
         jsc_value_object_set_property_at_index(array.value, 0, value.value);
     }},
    {"V8ArrayGetValue",
     [](JSCContext* c, uint32_t n) {
       // Filled with one element so that index 0 holds a real value to read; G_TYPE_NONE ends the
       // argument list.
       Held array(jsc_value_new_array(c, G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
       CreateLoop(n, [&] { return jsc_value_object_get_property_at_index(array.value, 0); });
     }},
    {"V8FunctionCreate",
     [](JSCContext* c, uint32_t n) { CreateLoop(n, [c] { return NewFunction(c); }); }},
    {"V8FunctionExecute",
     [](JSCContext* c, uint32_t n) {
       Held function(NewFunction(c));
       // Even a function without a result gives back a value object, undefined, which has to be
       // released.
       CreateLoop(n, [&] { return jsc_value_function_call(function.value, G_TYPE_NONE); });
     }},
    {"V8FunctionExecuteWithContext",
     [](JSCContext* c, uint32_t n) {
       // Called as a method, so the function runs with an explicit receiver.
       Held object(jsc_value_new_object(c, nullptr, nullptr));
       Held function(NewFunction(c));
       // The method call below finds the function by this property name, so it must be set first.
       jsc_value_object_set_property(object.value, "name", function.value);
       CreateLoop(
           n, [&] { return jsc_value_object_invoke_method(object.value, "name", G_TYPE_NONE); });
     }},
    {"V8ObjectCreate",
     [](JSCContext* c, uint32_t n) {
       CreateLoop(n, [c] { return jsc_value_new_object(c, nullptr, nullptr); });
     }},
    {"V8ObjectCreateWithAccessor",
     [](JSCContext* c, uint32_t n) { CreateLoop(n, [c] { return NewAccessorObject(c); }); }},
    {"V8ObjectSetValue",
     [](JSCContext* c, uint32_t n) {
       Held object(jsc_value_new_object(c, nullptr, nullptr));
       Held value(jsc_value_new_boolean(c, TRUE));
       for (uint32_t i = 0; i < n; ++i)
         jsc_value_object_set_property(object.value, "name", value.value);
     }},
    {"V8ObjectGetValue",
     [](JSCContext* c, uint32_t n) {
       Held object(jsc_value_new_object(c, nullptr, nullptr));
       Held value(jsc_value_new_boolean(c, TRUE));
       // Stores the property before the loop, which would otherwise read a missing one and time a
       // different case.
       jsc_value_object_set_property(object.value, "name", value.value);
       CreateLoop(n, [&] { return jsc_value_object_get_property(object.value, "name"); });
     }},
    {"V8ObjectSetValueWithAccessor",
     [](JSCContext* c, uint32_t n) {
       // Each store in this loop goes through SetAccessor, which converts the value to an int; the
       // plain object test above stores directly.
       Held object(NewAccessorObject(c));
       Held value(jsc_value_new_number(c, 1));
       for (uint32_t i = 0; i < n; ++i)
         jsc_value_object_set_property(object.value, "name", value.value);
     }},
    {"V8ObjectGetValueWithAccessor",
     [](JSCContext* c, uint32_t n) {
       Held object(NewAccessorObject(c));
       CreateLoop(n, [&] { return jsc_value_object_get_property(object.value, "name"); });
     }},
    {"V8ContextEnterExit",
     [](JSCContext* c, uint32_t n) {
       // JavaScriptCore has no explicit enter/exit; the nearest pair is
       // taking and releasing the context's global scope object.
       CreateLoop(n, [c] { return jsc_context_get_global_object(c); });
     }},
    {"V8ContextEval",
     [](JSCContext* c, uint32_t n) {
       // The script runs at global scope, so it leaves a global variable i behind in the page's
       // context. The length -1 means that the text ends at its null character.
       CreateLoop(n, [c] { return jsc_context_evaluate(c, "var i = 0;", -1); });
     }},
};

// Runs the named test in |context| with its iteration count and returns the
// elapsed milliseconds; -1 when no test has that name.
int64_t RunPerfTestByName(JSCContext* context, const std::string& name) {
  for (const PerfRow& row : kPerfTests) {
    if (name != row.name) continue;
    // The monotonic clock does not jump when the system time is changed. The few objects a test
    // prepares before its loop are inside the measured span too.
    const gint64 start = g_get_monotonic_time();
    row.loop(context, kPerfIterations);
    // Microseconds to whole milliseconds, rounded down: 2999 gives 2 and 999 gives 0. Zero is
    // therefore a valid result, and only a negative value can mean an unknown name.
    return (g_get_monotonic_time() - start) / 1000;
  }
  return -1;
}

// Call only while a callback from script is running, since the current context exists only then.
// The exception is what script sees; the undefined value just gives the callback something to
// return.
JSCValue* Throw(const char* message) {
  JSCContext* context = jsc_context_get_current();
  jsc_context_throw(context, message);
  return jsc_value_new_undefined(context);
}

JSCValue* GetPerfTestsCallback(GPtrArray* /*args*/, gpointer /*data*/) {
  JSCContext* context = jsc_context_get_current();
  // The array owns one reference to each row and drops them all when it is released below, after
  // the script list has been built from them.
  GPtrArray* rows = g_ptr_array_new_with_free_func(g_object_unref);
  for (const PerfRow& row : kPerfTests) {
    // Each row becomes a two-element script array such as ["V8NullCreate", 100000].
    g_ptr_array_add(rows, jsc_value_new_array(context, G_TYPE_STRING, row.name, G_TYPE_UINT,
                                              kPerfIterations, G_TYPE_NONE));
  }
  JSCValue* list = jsc_value_new_array_from_garray(context, rows);
  g_ptr_array_unref(rows);
  return list;
}

JSCValue* RunPerfTestCallback(GPtrArray* args, gpointer /*data*/) {
  JSCContext* context = jsc_context_get_current();
  // The count is tested first, so the first argument is not read when there is none.
  if (args->len != 1 || !jsc_value_is_string(JSC_VALUE(args->pdata[0])))
    return Throw("Invalid function parameters");
  char* name = jsc_value_to_string(JSC_VALUE(args->pdata[0]));
  const int64_t elapsed = RunPerfTestByName(context, name);
  // |name| is still needed for the message here, so it is freed only after this statement.
  JSCValue* result = elapsed < 0 ? Throw((std::string("Unknown test: ") + name).c_str())
                                 : jsc_value_new_number(context, static_cast<double>(elapsed));
  g_free(name);
  return result;
}

// True for a number that is a 32-bit integer, as the engine's integer check.
bool IsInt32(JSCValue* value, int32_t* out) {
  if (!jsc_value_is_number(value)) return false;
  const double number = jsc_value_to_double(value);
  // Written as a negated range test so that NaN, for which both comparisons are false, is
  // rejected. It must come before the cast, which is undefined for numbers outside the int range.
  if (!(number >= INT32_MIN && number <= INT32_MAX)) return false;
  *out = static_cast<int32_t>(number);
  // Rejects fractions: 1.5 is cut to 1, which differs from 1.5. |*out| has been written by then,
  // so use it only when the result is true.
  return *out == number;
}

// Gives the caller a new value for each call. Kinds 3 and 4 look the same to script, because the
// engine call takes a double and both pass 1.
JSCValue* ReturnValueOfKind(JSCContext* context, int32_t kind) {
  switch (kind) {
    case 0:
      return jsc_value_new_undefined(context);
    case 1:
      return jsc_value_new_null(context);
    case 2:
      return jsc_value_new_boolean(context, TRUE);
    case 3:
      return jsc_value_new_number(context, 1);
    case 4:
      return jsc_value_new_number(context, 1u);
    case 5:
      return jsc_value_new_number(context, 1.234);
    case 6:
      return NewDate(context);
    case 7:
      return jsc_value_new_string(context, "Hello, world!");
    case 8:
      return jsc_value_new_object(context, nullptr, nullptr);
    case 9: {
      JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
      Held length(jsc_value_new_number(context, 8));
      // Raising the length of an empty array gives eight empty slots without storing any element.
      jsc_value_object_set_property(array, "length", length.value);
      return array;
    }
    case 10:
      return Throw("Not implemented");
    default:
      return Throw("Not supported");
  }
}

JSCValue* PerfTestReturnValueCallback(GPtrArray* args, gpointer /*data*/) {
  JSCContext* context = jsc_context_get_current();
  // A call without arguments gives 1. Wrong arguments, such as a string, a fraction or two values,
  // give undefined, while an integer outside the known kinds throws.
  if (args->len == 0) return jsc_value_new_number(context, 1);
  int32_t kind = 0;
  if (args->len == 1 && IsInt32(JSC_VALUE(args->pdata[0]), &kind))
    return ReturnValueOfKind(context, kind);
  return jsc_value_new_undefined(context);
}

// The function is variadic so that the callback receives every argument script passed and can
// check the count itself. The property keeps the function alive after Held drops its reference.
void Bind(JSCContext* context, JSCValue* global, const char* name, GCallback callback) {
  Held function(
      jsc_value_new_function_variadic(context, name, callback, nullptr, nullptr, JSC_TYPE_VALUE));
  // Not writable: pages cannot replace the functions by assignment.
  jsc_value_object_define_property_data(
      global, name,
      static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                         JSC_VALUE_PROPERTY_ENUMERABLE),
      function.value);
}

}  // namespace

std::vector<PerfTestInfo> PerfTestList() {
  std::vector<PerfTestInfo> list;
  for (const PerfRow& row : kPerfTests) list.push_back({row.name, kPerfIterations});
  return list;
}

template <typename ScriptContext>
void InstallPerfBindings(ScriptContext* context) {
  Held global(jsc_context_get_global_object(context));
  Bind(context, global.value, "GetPerfTests", G_CALLBACK(GetPerfTestsCallback));
  Bind(context, global.value, "RunPerfTest", G_CALLBACK(RunPerfTestCallback));
  Bind(context, global.value, "PerfTestReturnValue", G_CALLBACK(PerfTestReturnValueCallback));
}

// The template's body is visible only in this file, so this line creates the one instance that
// other files link to.
template void InstallPerfBindings<JSCContext>(JSCContext* context);

}  // namespace diagnostics
