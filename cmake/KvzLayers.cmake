# SPDX-License-Identifier: MIT
# The library's layers, lowest first, and what each may include.
#
#   platform  <-  engine  <-  computed, drv  <-  api  <-  tools, tests
#
# Each layer is a target of its own whose sources see, through a folder of
# links made at configure time (<build>/layer-views/LAYER), only the header
# folders of the layers it stands on and its own, and the public headers of
# include/.  An include of a higher layer's header does not build.  The one
# call upward, the read-out of a computed leaf, goes through an entry point
# that the engine declares (engine/computed_values.h) and computed/ defines.
#
# Paths are relative to the project's root; the image compiler's own build
# (for cross builds) makes the same targets from this file.
set(KVZ_LAYERS engine computed drv api)

set(KVZ_LAYER_SOURCES_engine
  engine/working_copy.cpp
  engine/lookup.cpp
  engine/evaluation.cpp
  engine/selectors.cpp
  engine/read_value.cpp
  engine/image_check.cpp)
set(KVZ_LAYER_SOURCES_computed
  computed/compute_value.cpp
  computed/page_geometry.cpp
  computed/control_mode.cpp)
set(KVZ_LAYER_SOURCES_drv
  drv/dispatch.cpp
  drv/item_records.cpp
  drv/item_lists.cpp
  drv/paired_lists.cpp
  drv/component_sets.cpp
  drv/print_mode.cpp)
set(KVZ_LAYER_SOURCES_api
  api/access.cpp)

# The platform layer: the spooler, local clock, user locale and heap
# operations of platform.h.  Windows builds forward them to the real spooler
# and kernel, and have the DLL's entry point here too; every other build runs
# them over the host emulation, whose controls are declared in
# include/kvzmodel_host.h.
set(KVZ_PLATFORM_SOURCES_windows
  platform/windows/dll_entry.cpp
  platform/windows/kernel.cpp
  platform/windows/spooler.cpp)
set(KVZ_PLATFORM_SOURCES_host
  platform/host/clock.cpp
  platform/host/heap.cpp
  platform/host/locale.cpp
  platform/host/reset.cpp
  platform/host/spooler.cpp)

set(KVZ_LAYER_SEES_platform platform)
set(KVZ_LAYER_SEES_engine platform engine)
set(KVZ_LAYER_SEES_computed platform engine computed)
set(KVZ_LAYER_SEES_drv platform engine drv)
set(KVZ_LAYER_SEES_api platform engine computed drv api)

# kvz_layer_includes(TARGET LAYER ROOT): TARGET's sources see what LAYER may
# include, from the project root ROOT.
function(kvz_layer_includes target layer root)
  set(_view ${CMAKE_BINARY_DIR}/layer-views/${layer})
  file(MAKE_DIRECTORY ${_view})
  foreach(_seen IN LISTS KVZ_LAYER_SEES_${layer})
    if(NOT EXISTS ${_view}/${_seen})
      file(CREATE_LINK ${root}/${_seen} ${_view}/${_seen} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${_view} ${root}/include)
endfunction()

# kvz_add_layers(ROOT PLATFORM): the object targets kvz_platform (over
# PLATFORM: windows or host) and kvz_layer_LAYER for every layer;
# KVZ_LAYER_TARGETS names them all, lowest first.
function(kvz_add_layers root platform)
  set(_platform ${KVZ_PLATFORM_SOURCES_${platform}})
  list(TRANSFORM _platform PREPEND ${root}/)
  add_library(kvz_platform OBJECT ${_platform})
  kvz_library_flags(kvz_platform)
  kvz_layer_includes(kvz_platform platform ${root})
  set(_targets kvz_platform)
  foreach(_layer IN LISTS KVZ_LAYERS)
    set(_sources ${KVZ_LAYER_SOURCES_${_layer}})
    list(TRANSFORM _sources PREPEND ${root}/)
    add_library(kvz_layer_${_layer} OBJECT ${_sources})
    kvz_library_flags(kvz_layer_${_layer})
    kvz_layer_includes(kvz_layer_${_layer} ${_layer} ${root})
    list(APPEND _targets kvz_layer_${_layer})
  endforeach()
  set(KVZ_LAYER_TARGETS ${_targets} PARENT_SCOPE)
endfunction()
