# lirovane_layer(target): makes the static library of one folder of src/ a layer. Its headers
# are reached as "<folder>/<file>.h", and only from targets that link it: each library gets an
# include root of its own holding just its folder, so an include that runs against the layers
# fails to compile instead of creeping in.
function(lirovane_layer target)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${PROJECT_BINARY_DIR}/include/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} RESULT linked SYMBOLIC)
    if(NOT linked STREQUAL "0")
        # No symbolic links here (Windows without developer mode): the shared root still
        # builds, and the layers are checked on the systems that have them.
        set(root ${PROJECT_SOURCE_DIR}/src)
    endif()
    target_include_directories(${target} PUBLIC ${root})
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING)
endfunction()
