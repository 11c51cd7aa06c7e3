#include "renderer/focus_state.h"

#include <gtest/gtest.h>

namespace renderer {
namespace {

TEST(FocusStateTest, ReportsOnlyChangesStartingFromNotEditable) {
  FocusState state;
  // A first focus on something not editable says nothing.
  EXPECT_EQ(state.Update(false), std::nullopt);
  EXPECT_EQ(state.Update(true), std::optional<bool>(true));
  // A second editable field: no message.
  EXPECT_EQ(state.Update(true), std::nullopt);
  EXPECT_EQ(state.Update(false), std::optional<bool>(false));
  EXPECT_EQ(state.Update(false), std::nullopt);
}

}  // namespace
}  // namespace renderer
