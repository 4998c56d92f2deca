# Batched ("unity") compilation: with ZECAM_UNITY_BUILD (CI builds with it) every target compiles its
# sources in batches, each batch one translation unit, so that the standard library's, GoogleTest's,
# Boost's and Qt's headers are read once a batch instead of once a file: a build with an empty compiler
# cache (CI) spends most of its time reading them. Included at the end of the top-level
# CMakeLists.txt, once every target exists.
#
# The batches are written here rather than by CMake's own UNITY_BUILD, which includes every source by
# its absolute path: the compiler cache then sees a different text, and a different __FILE__ in every
# assertion and log macro, in each clone at another path, and misses every batch. A batch here includes
# its sources by their path below the repository root, found through an include folder that the compiler
# cache rewrites relative to the build (CCACHE_BASEDIR, set by ./test): the same batch in any clone.
# CMake's UNITY_BUILD property still says which targets batch (the lists below turn it off), and
# SKIP_UNITY_BUILD_INCLUSION which files stay out.
#
# A batch shares one scope: two files of a target that each define the same name in an anonymous
# namespace (or as a static function) do not compile together. Such a file is listed below and compiles
# alone; a target with many of them compiles file by file. A new clash shows as a "redefinition" or
# "conflicting declaration" error in Unity/unity_<n>_cxx.cxx under CI=true ./test: give the name a
# distinct spelling, or list the file here.

# Targets that compile file by file.
set(ZECAM_UNITY_OFF_TARGETS
    test_sdk_accessories    # its update tests share helper names
    zenam_simstream)

# target:file,file...: files (relative to the repository root) that compile alone.
set(ZECAM_UNITY_ALONE
    "zecam_settings:sdk/settings/preset.cpp,sdk/settings/rangecfg.cpp"
    "zecam_pixel:sdk/pixel/bandkernels.cpp,sdk/pixel/plconfig.cpp"
    "zecam_usb:sdk/usb/cusbgrab.cpp"
    "zecam_net:sdk/net/gdiscovery.cpp"
    "zecam_device:sdk/device/baseimplbynamestr.cpp"
    "zecam_accessories:sdk/accessories/fwupdater.cpp,sdk/accessories/qwfunit.cpp"
    "zecam_api:sdk/api/exports_image.cpp"
    "zenam_core:ext/zenam/cameralist.cpp,ext/zenam/discovery.cpp"
    "pictal:ext/pictal/edf.cpp"
    # The contract's topic files share one fixture and compile as one batch; its other files share
    # constant names with it.
    "test_sdk_contract:tests/sdk/contract/autoexposure_test.cpp,tests/sdk/contract/sonymodels_test.cpp"
    "test_sdk_device:tests/sdk/device/device_test.cpp"
    "test_sdk_exports:tests/sdk/exports/slots_test.cpp,tests/sdk/exports/utilities_test.cpp"
    "test_sdk_frame:tests/sdk/frame/rawstep16_test.cpp"
    "test_sdk_net:tests/sdk/net/camid_test.cpp"
    "test_sdk_pipeline:tests/sdk/pipeline/plfeatures_test.cpp,tests/sdk/pipeline/plpreset_test.cpp"
    "test_sdk_pixel:tests/sdk/pixel/demosaic_test.cpp,tests/sdk/pixel/demosaicinteriors_test.cpp,tests/sdk/pixel/demosaicrows_test.cpp,tests/sdk/pixel/outputconvert_test.cpp"
    "test_sdk_settings:tests/sdk/settings/stroption_test.cpp"
    # The registration compiled into the stitching tests keeps its own file-local names.
    "test_ext_pictal:ext/pictal/registration.cpp"
    # Lumora's modules repeat file-local helpers (a translation helper, constants, geometry) from file to
    # file.
    "lumora_camera:app/camera/obncamera.cpp,app/camera/obscamera.cpp,app/camera/obucamera.cpp,app/camera/uvc/formulamodel.cpp,app/camera/uvc/obscmosxumac.cpp"
    "lumora_measure:app/measure/obarcshape.cpp,app/measure/obareashapes.cpp,app/measure/obdistanceshapes.cpp"
    "lumora_panels:app/panels/obexptimeeditdialog.cpp,app/panels/obtecpanel.cpp,app/panels/obtimerdialog.cpp,app/panels/obtriggeroptiondlg.cpp"
    "lumora_views:app/shell/views/obpresentwidget.cpp,app/shell/views/obstitchwidget.cpp"
    # The about box shows the build's date and time, which the compiler cache never keeps: alone, it
    # does not take its batch's files with it.
    "lumora_shell:app/shell/mainwindow.cpp"
    "test_app_mainwindow_e2e:tests/app/mainwindow/e2e/stagestitch_e2e_test.cpp"
    "test_app_measure:tests/app/measure/circleshapes_test.cpp,tests/app/measure/distanceshapes_test.cpp,tests/app/measure/shape_test.cpp")

# Every target of these folders (and of the folders below them) compiles file by file.
set(ZECAM_UNITY_OFF_FOLDERS)

# Every folder the build reads, below DIR.
function(zecam_unity_folders dir out)
  set(all ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zecam_unity_folders(${sub} below)
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(zecam_unity_exceptions)
  # A fuzz target compiles its own copy of the sources under test. Those sources stay out of the
  # libraries' batches, or the batch object that holds one would bring a second definition of the rest
  # of its batch into the fuzz target's link.
  get_property(fuzz_targets DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${fuzz_targets})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    get_target_property(sources ${target} SOURCES)
    foreach(src ${sources})
      string(FIND "${src}" "${PROJECT_SOURCE_DIR}/" at)
      string(FIND "${src}" "${PROJECT_SOURCE_DIR}/fuzz/" in_fuzz)
      if(NOT at EQUAL 0 OR in_fuzz EQUAL 0)
        continue()
      endif()
      # The folder whose CMakeLists.txt compiles the file into its library.
      get_filename_component(dir ${src} DIRECTORY)
      while(NOT EXISTS ${dir}/CMakeLists.txt)
        get_filename_component(dir ${dir} DIRECTORY)
      endwhile()
      set_source_files_properties(${src} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endforeach()
  zecam_unity_folders(${PROJECT_SOURCE_DIR} folders)
  foreach(folder ${folders})
    foreach(off ${ZECAM_UNITY_OFF_FOLDERS})
      string(FIND "${folder}/" "${PROJECT_SOURCE_DIR}/${off}/" at)
      if(at EQUAL 0)
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
          set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endforeach()
      endif()
    endforeach()
  endforeach()
  foreach(target ${ZECAM_UNITY_OFF_TARGETS})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  foreach(entry ${ZECAM_UNITY_ALONE})
    string(FIND "${entry}" ":" colon)
    string(SUBSTRING "${entry}" 0 ${colon} target)
    math(EXPR colon "${colon} + 1")
    string(SUBSTRING "${entry}" ${colon} -1 files)
    string(REPLACE "," ";" files "${files}")
    if(NOT TARGET ${target})
      continue()
    endif()
    list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/)
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  zecam_unity_batches()
endfunction()

# A source file's absolute path: SOURCES holds paths relative to the target's source folder too.
function(zecam_unity_absolute src dir out)
  if(NOT IS_ABSOLUTE "${src}")
    set(src "${dir}/${src}")
  endif()
  get_filename_component(src "${src}" ABSOLUTE)
  set(${out} "${src}" PARENT_SCOPE)
endfunction()

# Whether SRC of TARGET (absolute path) may join a batch: a C++ source of the repository that no other
# target of its folder compiles, with no compile settings of its own, and not kept out.
function(zecam_unity_eligible target src shared out)
  set(${out} OFF PARENT_SCOPE)
  if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  string(FIND "${src}" "${PROJECT_SOURCE_DIR}/" in_tree)
  string(FIND "${src}" "${PROJECT_BINARY_DIR}/" in_build)
  if(NOT in_tree EQUAL 0 OR in_build EQUAL 0 OR "${src}" IN_LIST shared)
    return()
  endif()
  foreach(prop SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
               INCLUDE_DIRECTORIES)
    get_source_file_property(value "${src}" TARGET_DIRECTORY ${target} ${prop})
    if(value)
      return()
    endif()
  endforeach()
  set(${out} ON PARENT_SCOPE)
endfunction()

function(zecam_unity_batches)
  if(NOT ZECAM_UNITY_BUILD)
    return()
  endif()
  zecam_unity_folders(${PROJECT_SOURCE_DIR} folders)
  foreach(folder ${folders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    # A file that two targets of one folder compile stays out of both targets' batches: its
    # HEADER_FILE_ONLY, which takes it out of a target's own compile, is a property of the folder.
    set(seen)
    set(shared)
    foreach(target ${targets})
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      get_target_property(source_dir ${target} SOURCE_DIR)
      list(REMOVE_DUPLICATES sources)
      foreach(src ${sources})
        if(src MATCHES "^\\$<")
          continue()
        endif()
        zecam_unity_absolute("${src}" "${source_dir}" src)
        if("${src}" IN_LIST seen)
          list(APPEND shared "${src}")
        endif()
        list(APPEND seen "${src}")
      endforeach()
    endforeach()
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(unity ${target} UNITY_BUILD)
      # CMake's own batching stays off: the batches are written below.
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      if(NOT unity)
        continue()
      endif()
      get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
      if(NOT size)
        set(size 8)
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set(batch)
      set(batched)
      set(number 0)
      # The empty entry at the end closes the last batch.
      foreach(src ${sources} "")
        set(take OFF)
        if(src AND NOT src MATCHES "^\\$<")
          zecam_unity_absolute("${src}" "${source_dir}" src)
          zecam_unity_eligible(${target} "${src}" "${shared}" take)
        endif()
        if(take)
          list(APPEND batch "${src}")
          list(LENGTH batch count)
          if(count LESS size)
            continue()
          endif()
        elseif(src)
          continue()
        endif()
        list(LENGTH batch count)
        if(count GREATER 1)
          set(text "/* A batch of ${target}'s sources, written by cmake/ZecamUnity.cmake. */\n")
          foreach(file ${batch})
            file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
            string(APPEND text "#include \"${rel}\"\n")
          endforeach()
          set(out ${binary_dir}/batches/${target}_${number}.cxx)
          # Written only when its text changes, so that a new configure rebuilds nothing.
          file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
          target_sources(${target} PRIVATE ${out})
          set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES
                                      INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
          list(APPEND batched ${batch})
          math(EXPR number "${number} + 1")
        endif()
        set(batch)
      endforeach()
      if(batched)
        set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      endif()
    endforeach()
  endforeach()
endfunction()
