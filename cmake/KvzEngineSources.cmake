# The library's logic apart from its exports and its built-in image: the
# access steps, the engine, the computed values and the Drv queries.  The
# image compiler links the same sources to evaluate walks while it builds
# an image's decision tables.  Paths are relative to the project's root.
set(KVZ_ENGINE_SOURCES
  api/access.cpp
  engine/working_copy.cpp
  engine/lookup.cpp
  engine/evaluation.cpp
  engine/selectors.cpp
  engine/read_value.cpp
  computed/compute_value.cpp
  computed/page_geometry.cpp
  computed/control_mode.cpp
  drv/dispatch.cpp
  drv/item_records.cpp
  drv/item_lists.cpp
  drv/paired_lists.cpp
  drv/component_sets.cpp
  drv/print_mode.cpp)
