! Reads sequential unformatted records written by the library and checks every value.
! Prints one line per mismatch and stops with status 1 if any value differs.
program records_read
  implicit none
  integer, parameter :: iu = 10
  character(len=512) :: fname
  integer(kind=4) :: i4a, i4b
  integer(kind=8) :: i8
  integer(kind=1) :: i1
  real(kind=4) :: r4
  real(kind=8) :: r8, x(1000)
  character(len=16) :: tag
  character(len=100) :: fileid
  logical :: lt, lf
  real(kind=4) :: a, b, c
  real(kind=8) :: d
  integer :: k, ios, nbad

  nbad = 0
  call get_command_argument(1, fname)
  open(unit=iu, file=trim(fname), form='unformatted', status='old', access='sequential', iostat=ios)
  if (ios /= 0) stop 2
  read(iu, iostat=ios) i4a, i4b, r4, r8, tag, lt, lf, i8, i1
  call check(ios == 0, 'record 1 read')
  call check(i4a == 42 .and. i4b == -7, 'integers')
  call check(r4 == 1.5, 'real(4)')
  call check(r8 == 3.141592653589793d0, 'real(8)')
  call check(tag == 'gas', 'character')
  call check(lt .and. .not. lf, 'logicals')
  call check(i8 == 123456789012345_8, 'integer(8)')
  call check(i1 == -3_1, 'integer(1)')
  read(iu, iostat=ios) x
  call check(ios == 0, 'record 2 read')
  do k = 1, size(x)
    if (x(k) /= 0.1d0*k - 1.0d-3/k) then
      call check(.false., 'array value')
      exit
    end if
  end do
  read(iu, iostat=ios)
  call check(ios == 0, 'empty record')
  read(iu, iostat=ios) fileid
  call check(ios == 0 .and. fileid == 'FT:corvane reference file', 'file identifier')
  read(iu, iostat=ios) a, b, c, d
  call check(ios == 0, 'record 5 read')
  call check(a == 0.1 .and. b == 1.0e-30 .and. c == -huge(1.0) .and. d == tiny(1.0d0), 'limits')
  read(iu, iostat=ios) k
  call check(ios < 0, 'end of file after the last record')
  close(iu)
  if (nbad > 0) stop 1
  write(*,'(a)') 'all records read'
contains
  subroutine check(ok, what)
    logical, intent(in) :: ok
    character(len=*), intent(in) :: what
    if (.not. ok) then
      write(*,'(a,a)') 'MISMATCH ', what
      nbad = nbad + 1
    end if
  end subroutine check
end program records_read
