#pragma once

#include "store/high.hpp"

#include <store/high.hpp>

#include "../store/high.hpp"
