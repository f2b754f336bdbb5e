// RemoveOwnSegments: the signal handler's clean-up marks for removal the shared-memory
// segments this process made, and no other.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guard.h"

namespace {

// The segment's mode bits (SHM_DEST once marked for removal); -1 once it is gone.
int Mode(int id) {
    shmid_ds info{};
    if (shmctl(id, IPC_STAT, &info) != 0) return -1;
    return static_cast<int>(info.shm_perm.mode);
}

TEST(RemoveOwnSegments, MarksOursAndLeavesOthers) {
    // Another process's: made by a child that has exited since.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        _exit(write(pipeFds[1], &id, sizeof id) == sizeof id ? 0 : 1);
    }
    int theirs = -1;
    ASSERT_EQ(read(pipeFds[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    waitpid(child, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    ASSERT_GE(theirs, 0);

    // Ours, attached so that it outlives being marked.
    const int ours = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(ours, 0);
    void* at = shmat(ours, nullptr, 0);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));

    winalleg::RemoveOwnSegments();
    EXPECT_NE(Mode(ours) & SHM_DEST, 0);
    EXPECT_EQ(Mode(theirs) & SHM_DEST, 0);

    shmdt(at);
    EXPECT_EQ(Mode(ours), -1) << "gone with its last detach";
    shmctl(theirs, IPC_RMID, nullptr);
}

}  // namespace
