// Runs an import job on an engine to its end, for tests. Header only: the engine is the test's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "engine/engine.h"

namespace tavrin::testing {

// The progress the job's completion reported; a job that has not ended within two minutes
// fails the test.
inline Progress runJobToEnd(Engine& engine, const ImportRequest& request) {
  // Shared with the callback: the job thread may still be inside set_value when get returns.
  auto ended = std::make_shared<std::promise<Progress>>();
  engine.setOnCompletion([ended](const Progress& final) { ended->set_value(final); });
  engine.start(request);
  auto future = ended->get_future();
  EXPECT_EQ(future.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "job end";
  const Progress final = future.get();
  engine.setOnCompletion(nullptr);
  return final;
}

}  // namespace tavrin::testing
